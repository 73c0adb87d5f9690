// Bytes a page posts to a script message handler, as the JSON text the web
// engine hands over, through the conversion into plat::Value and back into
// the reply the page receives. What converts must reply with JSON that
// converts into an equal value.
#include "platform/web/PageMessage.h"

#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const auto message = plat::pageMessageFromJson(json);
    if (!message) return 0;
    const std::string reply = plat::pageReplyToJson(*message);
    const auto again = plat::pageMessageFromJson(reply);
    Require(again && *again == *message);
    return 0;
}
