#pragma once

#include <memory>

/// What the playback commands tell the audio player, served by
/// `ZQAudioPlayer` in the program and by recording players in tests.
///
/// Thread contract: every operation from any thread; play, pause and stop
/// come from the audio-player queue.
class AudioPlayerControls {
public:
    virtual ~AudioPlayerControls() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    /// 0 to 1.
    virtual void setVolume(float volume) = 0;
    /// Milliseconds.
    virtual void seekTo(double milliseconds) = 0;
};

/// The shared `ZQAudioPlayer`.
std::shared_ptr<AudioPlayerControls> sharedAudioPlayerControls();
