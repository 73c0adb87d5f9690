#include "foundation/log/LogFiles.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <charconv>

namespace applog {

std::string logFileName(std::string_view prefix, std::uint32_t day) {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), day).ptr;
    std::string name(prefix);
    name += '_';
    name.append(digits.data(), end);
    name += ".xlog";
    return name;
}

bool appendToFile(const std::filesystem::path& file, std::string_view bytes) {
    plat::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    return fd.valid() && plat::writeAll(fd.get(), bytes) && fd.close();
}

void removeExpiredLogFiles(const std::filesystem::path& folder, std::string_view prefix,
                           std::chrono::system_clock::time_point now, std::chrono::system_clock::duration maxAge) {
    const std::string start = std::string(prefix) + "_";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(start) || !name.ends_with(".xlog")) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (now - modified > maxAge) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace applog
