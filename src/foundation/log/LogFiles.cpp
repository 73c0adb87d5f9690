/*
 * Names, opens, lists and expires the log files of a folder. Appending goes through `openLogFile`,
 * so the narrowing to owner-only access applies there as well. Listing reports an unreadable
 * folder to its caller, while expiry is best effort and returns nothing.
 */
#include "foundation/log/LogFiles.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace applog {

std::string logFileName(std::string_view prefix, std::uint32_t day) {
    // A u32 has at most ten decimal digits, so the conversion cannot run out of room.
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), day).ptr;
    std::string name(prefix);
    name += '_';
    name.append(digits.data(), end);
    name += ".xlog";
    return name;
}

plat::FileDescriptor openLogFile(const std::filesystem::path& file, int flags) {
    constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
    plat::FileDescriptor fd(::open(file.c_str(), flags | O_CREAT | O_CLOEXEC, kOwnerOnly));
    struct stat info {};
    // The mode given to open applies only to a file it creates, so an existing file's permissions
    // are checked and narrowed here.
    if (fd.valid() && ::fstat(fd.get(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::fchmod(fd.get(), kOwnerOnly) != 0) {
        return {};
    }
    return fd;
}

bool appendToFile(const std::filesystem::path& file, std::string_view bytes) {
    plat::FileDescriptor fd = openLogFile(file, O_WRONLY | O_APPEND);
    // The result of closing counts too, since some write errors are reported only then.
    return fd.valid() && plat::writeAll(fd.get(), bytes) && fd.close();
}

std::optional<std::vector<std::filesystem::path>> logFilesInFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::filesystem::path> dayFiles;
    std::vector<std::filesystem::path> bufferFiles;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        if (!it->is_regular_file(ec)) continue;
        const auto extension = it->path().extension();
        if (extension == ".xlog") dayFiles.push_back(it->path());
        if (extension == ".mmap2") bufferFiles.push_back(it->path());
    }
    // The day ends the name, so prefixes aside, the day orders the files.
    const auto day = [](const std::filesystem::path& file) {
        // "app_20240305.xlog" gives "20240305". A stem without an underscore gives the whole stem,
        // because npos + 1 wraps to 0.
        const std::string stem = file.stem().string();
        return stem.substr(stem.rfind('_') + 1);
    };
    std::sort(dayFiles.begin(), dayFiles.end(), [&day](const auto& a, const auto& b) {
        // Days of eight digits sort as text in date order; the file name settles ties between
        // prefixes.
        return std::pair(day(a), a.filename()) < std::pair(day(b), b.filename());
    });
    std::sort(bufferFiles.begin(), bufferFiles.end());
    dayFiles.insert(dayFiles.end(), bufferFiles.begin(), bufferFiles.end());
    return dayFiles;
}

void removeExpiredLogFiles(const std::filesystem::path& folder, std::string_view prefix,
                           std::chrono::system_clock::time_point now, std::chrono::system_clock::duration maxAge) {
    // The underscore keeps the prefix "app" from matching "app2_20240305.xlog".
    const std::string start = std::string(prefix) + "_";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(start) || !name.ends_with(".xlog")) continue;
        struct stat info {};
        // lstat does not follow links, so a symbolic link fails the regular-file test and is left
        // in place.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (now - modified > maxAge) {
            // A separate error code keeps one failed removal from ending the loop, whose condition
            // tests `ec`.
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace applog
