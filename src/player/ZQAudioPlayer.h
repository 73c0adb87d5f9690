#pragma once

#include "foundation/BaseError.h"
#include "foundation/hub/HubServices.h"
#include "player/PlayingInfo.h"

#include <memory>
#include <optional>

/// Domain of the errors of `playWithPlayingInfo`.
inline constexpr const char* kPlimoPlayErrorDomain = "PlimoPlayErrorDomain";
/// Posted by the audio-filter menu items with {"tag": number}.
inline constexpr const char* kApplicationAudioFiltersSelected = "ApplicationAudioFiltersSelected";

/// The one audio player of the application. It plays the current song
/// (`PlayingInfo`) and reports its state through the observable values the
/// state hub follows.
///
/// Thread contract: every operation from any thread; observers of
/// `playerStatus` and `volume` are called on the setter's thread.
class ZQAudioPlayer : public HubPlayer {
public:
    /// Made at the first call, alive for the whole run.
    static const std::shared_ptr<ZQAudioPlayer>& shareInstance();

    /// Nothing when playing could start; obtaining the stream and playing go
    /// on asynchronously. Else an error of `kPlimoPlayErrorDomain`: 2 when
    /// the song has neither a hash nor a path, 1 when it has no hash and its
    /// file cannot be read. The caller holds the record's lock.
    virtual std::optional<BaseError> playWithPlayingInfo(const PlayingInfo& info) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    /// Forgets the current song and stops.
    virtual void stop() = 0;
    /// 0 to 1.
    virtual void setVolume(float volume) = 0;
    /// Milliseconds, clamped to the song.
    virtual void seekTo(double milliseconds) = 0;
};
