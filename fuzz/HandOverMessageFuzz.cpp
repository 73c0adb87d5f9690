// Any local process of the user can write to the instance socket. A message
// read whole is exactly what the sending side makes of its URIs; anything
// else is incomplete (and within the limit) or refused with a reason.
#include "platform/instance/HandOverMessage.h"

#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto message = plat::readHandOverMessage(bytes);
    switch (message.state) {
        case plat::HandOverMessage::State::Complete: {
            const auto again = plat::handOverMessages(message.uris);
            Require(again && again->size() == 1 && again->front() == bytes);
            break;
        }
        case plat::HandOverMessage::State::Incomplete:
            Require(size < plat::kHandOverMessageLimit && message.uris.empty());
            break;
        case plat::HandOverMessage::State::Invalid: Require(!message.why.empty() && message.uris.empty()); break;
    }
    return 0;
}
