#pragma once

#include "platform/files/FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace applog {

/// "<prefix>_<yyyymmdd>.xlog": the file of one day's records.
std::string logFileName(std::string_view prefix, std::uint32_t day);

/// Opens a log file with `flags`, created readable by the owner alone:
/// logs hold paths, song names and request details. A file left readable
/// by others, by an older run, is narrowed to the owner too; one that
/// cannot be narrowed is not opened.
plat::FileDescriptor openLogFile(const std::filesystem::path& file, int flags);

/// Appends bytes to a file, creating it when missing.
bool appendToFile(const std::filesystem::path& file, std::string_view bytes);

/// The log files of a folder in the order their lines were written: the day
/// files ("*.xlog") oldest day first, then the buffer files ("*.mmap2"), whose
/// lines are not in a day file yet. Nothing when the folder cannot be read.
std::optional<std::vector<std::filesystem::path>> logFilesInFolder(const std::filesystem::path& folder);

/// Removes the day files of `prefix` in `folder` last modified more than
/// `maxAge` before `now`. Other files are left alone.
void removeExpiredLogFiles(const std::filesystem::path& folder, std::string_view prefix,
                           std::chrono::system_clock::time_point now, std::chrono::system_clock::duration maxAge);

}  // namespace applog
