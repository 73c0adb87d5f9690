#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <string>

/// What the shared stream player is doing, as its state notification carries
/// it.
enum class ZQTovuParentState : std::int32_t {
    Idle = 0,
    SourceSet = 1,
    /// Ready to prepare.
    PipelineBuilt = 2,
    /// Sub-state 0 while preparing, 2 once the output is open and pre-buffered.
    Preparing = 3,
    /// After an open, a seek or a flush, or once the data ended.
    OutputBufferFilled = 4,
    Playing = 5,
    /// Sub-state 0 when buffering began, 2 when it ended.
    Buffering = 6,
    Paused = 7,
    Stopped = 8,
    /// The track played to its end.
    Completed = 9,
    /// The sub-state is the error's kind.
    Failed = 10,
    /// The engine reported a state it does not otherwise send.
    Unknown = 11,
};

/// The shared stream player's state: parentState with a subState, -1 where
/// the state has none. Aligned as one 64-bit word, so that the manager's
/// atomic copy is lock-free with every compiler.
struct alignas(8) ZQTovuPlayerState {
    ZQTovuParentState parentState = ZQTovuParentState::Idle;
    std::int32_t subState = 0;

    friend bool operator==(const ZQTovuPlayerState&, const ZQTovuPlayerState&) = default;
};

/// The state record as a notification value, read back with
/// `plat::Value::objectAs<ZQTovuPlayerStateValue>()`.
class ZQTovuPlayerStateValue final : public plat::Object {
public:
    explicit ZQTovuPlayerStateValue(ZQTovuPlayerState state) : state(state) {}
    std::string description() const override {
        return "{" + std::to_string(static_cast<std::int32_t>(state.parentState)) + ", " +
               std::to_string(state.subState) + "}";
    }

    const ZQTovuPlayerState state;
};
