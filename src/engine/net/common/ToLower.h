#pragma once

#include <string>
#include <string_view>

// Shared with the video proxy, which lives in the global namespace.

/// A lower-case copy, byte by byte with the C library's conversion.
std::string ToLower(std::string_view text);
