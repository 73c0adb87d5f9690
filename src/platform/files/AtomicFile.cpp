#include "platform/files/AtomicFile.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace plat {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

namespace {

// What one file name may hold on the file systems we save to.
constexpr std::size_t kMaxNameBytes = 255;

// A mkostemp pattern beside `path`. A name that only just fits keeps its
// start, so that every name that can be saved has a temporary that fits too.
std::string temporaryPatternFor(const std::filesystem::path& path) {
    const std::string suffix = std::string(kTemporaryInfix) + "XXXXXX";
    std::string name = path.filename().string();
    if (name.size() + suffix.size() > kMaxNameBytes) name.resize(kMaxNameBytes - suffix.size());
    return (path.parent_path() / (name + suffix)).string();
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::string temp = temporaryPatternFor(path);
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    // Held until the file has its real name, so that the sweep at start
    // tells a live writer's temporary file from one a kill left behind. A
    // file system without locks still saves.
    ::flock(fd.get(), LOCK_EX);
    const bool written = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temp.c_str());
        errno = reason;
        return false;
    }
    if (!fd.close()) return false;
    // The new name lives in the folder: sync it too, so that after a power
    // cut the file is the new one or the old one, never gone.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

bool isTemporaryName(std::string_view name) {
    const auto at = name.rfind(kTemporaryInfix);
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view suffix = name.substr(at + kTemporaryInfix.size());
    return suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(),
                                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::vector<std::filesystem::path> removeStaleTemporaries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        std::error_code typeError;
        if (!isTemporaryName(path.filename().string()) || !it->is_regular_file(typeError)) continue;
        const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // A writer that still runs holds the lock; one that was killed let go.
        if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(path);
    }
    return removed;
}

}  // namespace plat
