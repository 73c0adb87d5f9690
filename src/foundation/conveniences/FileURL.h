#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// Questions about the file or folder at a path, answered without failing:
// anything that cannot be found out answers NO or nothing.

/// Whether any file or folder exists at the path (despite the name, it does
/// not ask whether it is a folder).
bool isDirectoryPath(const std::filesystem::path& path);
/// Whether the path names a folder, following links; NO when unknown.
bool isDirectory(const std::filesystem::path& path);
/// Whether the path names a regular file that can be opened and read. Only
/// the first byte is read, so a file of any size answers at once; devices,
/// FIFOs and folders answer NO.
bool getReadable(const std::filesystem::path& path);
/// The size in bytes of a regular file; nothing when unknown.
std::optional<std::uint64_t> getFileSize(const std::filesystem::path& path);
/// Whether the item was modified less than `days` days before now. An item
/// whose date cannot be read counts as modified now.
bool isValidWithDays(const std::filesystem::path& path, double days);
/// Deletes everything inside the folder, keeping the folder; failures are
/// ignored.
void removeAllSubpathFiles(const std::filesystem::path& folder);
