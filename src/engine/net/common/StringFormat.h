#pragma once

#include <string>

namespace common {

/// printf-style formatting. Texts under 4096 bytes are formatted once; longer
/// ones a second time into a buffer of their exact size. An encoding error
/// of the format gives an empty text.
std::string StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace common
