#pragma once

#include <string>
#include <string_view>

/// `text` made safe as (part of) a file name in the lyric folder: "%", "/",
/// "\\" and NUL, and a leading ".", are percent-encoded, so that no access
/// key, hash or title can name a file outside the folder or a hidden one.
/// Ordinary keys, hashes and titles come back unchanged.
std::string lyricFileComponent(std::string_view text);

/// Whether `name` names a file directly inside a folder: not empty, not "."
/// or "..", without "/" or NUL, and no longer than a file name may be (255
/// bytes), so that a long access key is refused up front instead of failing
/// the download's write.
bool isPlainLyricFileName(std::string_view name);
