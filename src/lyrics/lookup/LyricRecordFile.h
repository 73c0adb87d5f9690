#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

/// Reads a saved lyric record (a JSON object in the lyric folder) and calls
/// `handler` at once with its "content", "offset" and "contenttype"; with
/// (nothing, 0, -1) when the file is missing or not a JSON object.
void readLyricInfoWithCompleteHandler(const std::filesystem::path& file,
                                      const std::function<void(const std::optional<std::string>& content,
                                                               std::int64_t offset, std::int64_t type)>& handler);
