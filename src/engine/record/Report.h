#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// What a report is about: its msg.
enum class ReportMessage : std::int32_t {
    /// Ready to start. Only statusChanged hears it, in place of the report
    /// of the ready state.
    Ready = 1,
    /// The song played to its end and is not repeated.
    Completed = 2,
    /// After an open or a seek the output's buffer is full enough to play
    /// again, or the data ended.
    BufferFilled = 3,
    /// ext1 says what failed (`ErrorReport`), ext2 carries a detail.
    Error = 4,
    /// ext1 says what changed (`StateReport`).
    State = 5,
};

/// ext1 of a `ReportMessage::State` report.
enum class StateReport : std::int32_t {
    BufferingBegan = 0,
    BufferingEnded = 1,
    /// ext2 is the controller's new state.
    StateChanged = 2,
    /// A text the stream itself carried; only through messageChangedWithData.
    StreamData = 5,
};

/// ext1 of a `ReportMessage::Error` report.
enum class ErrorReport : std::int32_t {
    /// A local source failed to open; ext2 is its open result negated.
    SourceOpen = 1,
    /// The audio output failed to open or to play, or a local song had no
    /// demuxer and its source no error.
    Output = 2,
    /// No audio output could be made for the song.
    NoOutput = 3,
    /// The song's data could not be played; ext2 is the source's error, or
    /// a detail of the controller's.
    Data = 4,
    /// A network source failed; ext2 is its open result negated or its error.
    Network = 5,
    /// A network source refused the song, or the decoder failed while playing.
    Unplayable = 6,
};

/// One report (msg, ext1, ext2) as a `Listener` receives it.
struct Report {
    std::int32_t msg = 0;
    std::int32_t ext1 = 0;
    std::int32_t ext2 = 0;

    static constexpr Report of(ReportMessage message) { return {static_cast<std::int32_t>(message), 0, 0}; }
    static constexpr Report of(StateReport change, std::int32_t ext2 = 0) {
        return {static_cast<std::int32_t>(ReportMessage::State), static_cast<std::int32_t>(change), ext2};
    }
    static constexpr Report of(ErrorReport error, std::int32_t detail) {
        return {static_cast<std::int32_t>(ReportMessage::Error), static_cast<std::int32_t>(error), detail};
    }

    friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace PlimoPlayer
