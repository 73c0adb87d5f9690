#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace applog {

/// "<prefix>_<yyyymmdd>.xlog": the file of one day's records.
std::string logFileName(std::string_view prefix, std::uint32_t day);

/// Appends bytes to a file, creating it when missing.
bool appendToFile(const std::filesystem::path& file, std::string_view bytes);

/// Removes the day files of `prefix` in `folder` last modified more than
/// `maxAge` before `now`. Other files are left alone.
void removeExpiredLogFiles(const std::filesystem::path& folder, std::string_view prefix,
                           std::chrono::system_clock::time_point now, std::chrono::system_clock::duration maxAge);

}  // namespace applog
