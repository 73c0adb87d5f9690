#pragma once

#include <memory>

/// What the playback commands tell the audio player, served by
/// `ZQAudioPlayer`: the shared player unless another one is installed.
///
/// Thread contract: every operation from any thread; play, pause and stop
/// come from the audio-player queue. `installAudioPlayerControls` and
/// `sharedAudioPlayerControls` on the main thread.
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

/// The installed player, else the shared `ZQAudioPlayer`.
std::shared_ptr<AudioPlayerControls> sharedAudioPlayerControls();
/// Tests install a recording player; nullptr puts the shared one back.
void installAudioPlayerControls(std::shared_ptr<AudioPlayerControls> controls);
