// GBK names come from peers. Whatever the bytes, the conversion gives either
// nothing or valid UTF-8, and plain ASCII before the first NUL comes back as
// it was.
#include "engine/net/common/GbkToUtf8.h"

#include "platform/text/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = GbkToUtf8(bytes);
    Require(utf8.empty() || plat::isValidUtf8(utf8));
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        Require(utf8 == text);
    }
    return 0;
}
