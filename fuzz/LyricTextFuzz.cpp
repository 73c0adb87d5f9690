// Plain text, or a saved record's Base64 content read by its content type.
// The first byte is the content type; 255 feeds the rest as plain text.

#include "LyricScreenLength.h"
#include "lyrics/parser/LyricContent.h"
#include "lyrics/parser/ParseStringToArray.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto dictionary = data[0] == 255 ? textParseToDictionary(rest) : lyricDictionaryFromContent(data[0], rest);
    if (!dictionary) return 0;
    requireScreenLength(*dictionary);
    dictionary->toValue();
    return 0;
}
