// LRC text of any bytes.

#include "LyricScreenLength.h"
#include "lyrics/parser/ParseStringToArray.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input as LRC, traps if a kept line is too long, then converts the result only to
// exercise that code.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LyricDictionary dictionary =
        lrcParseToDictionary(std::string_view(reinterpret_cast<const char*>(data), size));
    requireScreenLength(dictionary);
    dictionary.toValue();
    return 0;
}
