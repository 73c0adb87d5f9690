// Text from pages and stored JSON through the conversion into plat::Value.
// Whatever parses must write back to JSON that parses into an equal value;
// nesting past the limit must be refused, not crash on build or destruction.
#include "platform/value/Json.h"

#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = plat::json::parse(text);
    if (!value) return 0;
    const auto again = plat::json::parse(plat::json::serialize(*value));
    Require(again && *again == *value);
    Require(plat::json::parse(plat::json::serialize(*value, true)) == value);
    return 0;
}
