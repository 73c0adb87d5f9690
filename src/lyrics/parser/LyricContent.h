#pragma once

#include "lyrics/LyricDictionary.h"

#include <optional>
#include <string_view>

/// Content types of a saved lyric record.
enum class LyricContentType { Zql = 0, Lrc = 1, Text = 2 };

/// The dictionary of a saved lyric record's Base64 content, read by its
/// content type: zql through lenient Base64 and the container, LRC and plain
/// text through strict Base64 and UTF-8. Nothing for another type or content
/// that does not decode.
std::optional<LyricDictionary> lyricDictionaryFromContent(int contentType, std::string_view content);
