// Server lists come from servers. Whatever the text, the key and every value
// the record reader hands out, and every name the number reader hands out,
// lie inside the text, names are never empty and numbers are above 0.
#include "engine/net/common/SplitKeyValues.h"

#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void RequireInside(std::string_view piece, std::string_view text) {
    Require(piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool found = common::SplitKeyValues(text, [&](std::string_view key, std::string_view value) {
        RequireInside(key, text);
        RequireInside(value, text);
        common::SplitKeyNumbers(value, [&](std::string_view name, std::int32_t number) {
            RequireInside(name, value);
            Require(!name.empty() && number > 0);
        });
    });
    Require(found == (text.find(':') != std::string_view::npos));
    return 0;
}
