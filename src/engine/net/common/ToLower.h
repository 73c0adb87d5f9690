#pragma once

#include <string>
#include <string_view>

// Shared with the video proxy, which lives in the global namespace.

/// A copy with "A"-"Z" lowered and every other byte kept. ASCII only and
/// never the C library's locale: header names and hash texts must compare
/// the same whatever locale the desktop sets, and on any thread.
std::string ToLower(std::string_view text);

/// Whether `a` and `b` are the same text but for the letter case of
/// "A"-"Z"; ASCII only and locale-free, as `ToLower`.
bool EqualsNoCase(std::string_view a, std::string_view b);
