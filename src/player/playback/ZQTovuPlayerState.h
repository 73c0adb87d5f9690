#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <string>

/// The shared stream player's state: parentState with a subState, -1 where
/// the state has none. Aligned as one 64-bit word, so that the manager's
/// atomic copy is lock-free with every compiler.
struct alignas(8) ZQTovuPlayerState {
    std::int32_t parentState = 0;
    std::int32_t subState = 0;

    friend bool operator==(const ZQTovuPlayerState&, const ZQTovuPlayerState&) = default;
};

/// The state record as a notification value, read back with
/// `plat::Value::objectAs<ZQTovuPlayerStateValue>()`.
class ZQTovuPlayerStateValue final : public plat::Object {
public:
    explicit ZQTovuPlayerStateValue(ZQTovuPlayerState state) : state(state) {}
    std::string description() const override {
        return "{" + std::to_string(state.parentState) + ", " + std::to_string(state.subState) + "}";
    }

    const ZQTovuPlayerState state;
};
