/*
 * Creates a uniquely named file, fills it through a stdio stream and removes its path on
 * destruction, so a result lasts only if it was moved away first.
 */
#include "platform/net/DownloadFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace plat {

std::unique_ptr<DownloadFile> DownloadFile::create(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path base = folder.empty() ? std::filesystem::temp_directory_path(error) : folder;
    if (error) return nullptr;
    // mkostemp() replaces the six X's in place, so `name` must be writable and afterwards holds
    // the real path.
    std::string name = (base / ".plimo-download-XXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(name.c_str());
        return nullptr;
    }
    return std::unique_ptr<DownloadFile>(new DownloadFile(file, name));
}

DownloadFile::~DownloadFile() {
    file_.reset();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

bool DownloadFile::write(std::string_view bytes) {
    return file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
}

bool DownloadFile::close() {
    if (!file_) return false;
    const bool flushed = std::fflush(file_.get()) == 0;
    // release() gives up ownership before fclose(), so the deleter cannot close the stream again.
    return std::fclose(file_.release()) == 0 && flushed;
}

}  // namespace plat
