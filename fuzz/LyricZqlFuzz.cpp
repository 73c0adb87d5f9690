// zql input: container bytes through the unscrambling and inflating and then
// the text parser, or zql text directly. The first byte chooses which.

#include "LyricScreenLength.h"
#include "lyrics/parser/ParseStringToArray.h"
#include "lyrics/parser/ZQLyricParser.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] == 0) {
        const auto text = ZQLyricParser::parseWithLyricContent(rest);
        if (!text) return 0;
        if (text->size() > ZQLyricParser::kMaxInflatedLength) __builtin_trap();
        const LyricDictionary dictionary = zqlParseToDictionary(*text);
        requireScreenLength(dictionary);
        dictionary.toValue();
    } else {
        const LyricDictionary dictionary =
            zqlParseToDictionary(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
        requireScreenLength(dictionary);
        dictionary.toValue();
    }
    return 0;
}
