/*
 * Uses the error-code forms of the filesystem calls, so a missing or forbidden path becomes an
 * ordinary answer and not an exception. Readability is tested by opening the file and reading from
 * it.
 */
#include "foundation/conveniences/FileURL.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace fs = std::filesystem;

bool isDirectoryPath(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool getReadable(const fs::path& path) {
    // Non-blocking, so that opening a FIFO without a writer does not hang.
    const plat::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return false;
    struct stat info {};
    // Asks the open descriptor and not the path, so the type checked belongs to the very file that
    // is read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    char first;
    ssize_t n;
    do {
        n = ::read(fd.get(), &first, 1);
    } while (n < 0 && errno == EINTR);
    // An empty file reads 0 bytes and still counts as readable; an interrupted read has been
    // retried by then.
    return n >= 0;
}

std::optional<std::uint64_t> getFileSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

// With `days` = 2 the limit is −172800 seconds: an item changed one day ago is at −86400 and
// passes, one exactly two days old does not. A date in the future passes too.
bool isValidWithDays(const fs::path& path, double days) {
    const auto now = std::chrono::system_clock::now();
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    const auto modified = ec ? now : std::chrono::file_clock::to_sys(written);
    const std::chrono::duration<double> sinceNow = modified - now;
    return sinceNow.count() > -days * 24 * 3600;
}

void removeAllSubpathFiles(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // The entries are collected first, so that nothing is deleted from the folder while it is
    // being iterated.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const auto& entry : entries) fs::remove_all(entry, ec);
}
