// LRC text of any bytes.

#include "lyrics/parser/ParseStringToArray.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lrcParseToDictionary(std::string_view(reinterpret_cast<const char*>(data), size)).toValue();
    return 0;
}
