// Log files come back cut, damaged or overwritten: the reader must account
// for every byte, and an intact block in front of any damage must read back
// whole, with the damage read as it reads alone.
#include "foundation/log/LogBlock.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const applog::DecodedLog alone = applog::decodeLogBlocks(input);
    Require(alone.damagedBytes <= size);

    const auto block = applog::encodeLogBlock(input.substr(0, size / 2));
    Require(block.has_value());
    const applog::DecodedLog behind = applog::decodeLogBlocks(*block + std::string(input));
    Require(behind.text == std::string(input.substr(0, size / 2)) + alone.text);
    Require(behind.damagedBytes == alone.damagedBytes);
    return 0;
}
