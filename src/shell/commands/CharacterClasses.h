#pragma once

#include <cctype>

// Character tests for the texts the pages send, safe for any char value.

inline bool isAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
inline bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
