#pragma once

#include <cstdint>

namespace plat {

/// The two run-loop modes the program uses: the default mode, and the mode a
/// loop runs in while a menu tracks or a drag is in progress.
enum class RunLoopMode : std::uint8_t { Default, EventTracking };

/// A set of modes, as a bit mask.
using RunLoopModes = std::uint8_t;
constexpr RunLoopModes modeBit(RunLoopMode mode) {
    return static_cast<RunLoopModes>(1u << static_cast<unsigned>(mode));
}
/// Both modes: what the main queue and performed blocks run in.
constexpr RunLoopModes kCommonModes = modeBit(RunLoopMode::Default) | modeBit(RunLoopMode::EventTracking);

/// Points of a run-loop pass that observers can follow (bit flags).
enum RunLoopActivity : std::uint32_t {
    kRunLoopEntry = 1u << 0,
    kRunLoopBeforeTimers = 1u << 1,
    kRunLoopBeforeSources = 1u << 2,
    kRunLoopBeforeWaiting = 1u << 5,
    kRunLoopAfterWaiting = 1u << 6,
    kRunLoopExit = 1u << 7,
    kRunLoopAllActivities = 0x0FFFFFFFu,
};

}  // namespace plat
