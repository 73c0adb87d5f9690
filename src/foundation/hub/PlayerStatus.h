#pragma once

#include <cstdint>

/// What the audio player is doing with the current song. The numbers are what
/// its notifications, the hub's "playStatus" attribute and the pages carry.
/// No stream-player state leads to 2.
enum class PlayerStatus : std::uint64_t {
    SourceSet = 0,
    PipelineBuilt = 1,
    /// Playback of the current song has started.
    Ready = 3,
    OutputBufferFilled = 4,
    Playing = 5,
    Buffering = 6,
    Paused = 7,
    Stopped = 8,
    /// Played to the end.
    Ended = 9,
    Failed = 10,
};

/// The number that stands for the status in notifications and stored values.
constexpr std::uint64_t playerStatusNumber(PlayerStatus status) { return static_cast<std::uint64_t>(status); }

/// The status a carried number stands for. A number outside the list (such as
/// the -1 of a missing value) keeps its value and so equals no named status.
constexpr PlayerStatus playerStatusFromNumber(std::int64_t number) { return static_cast<PlayerStatus>(number); }
