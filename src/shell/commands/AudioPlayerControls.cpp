/*
 * Forwards the playback commands to the shared ZQAudioPlayer.
 */
#include "shell/commands/AudioPlayerControls.h"

#include "player/playback/ZQAudioPlayer.h"

namespace {

class SharedAudioPlayer final : public AudioPlayerControls {
public:
    void play() override { ZQAudioPlayer::shared()->play(); }
    void pause() override { ZQAudioPlayer::shared()->pause(); }
    void stop() override { ZQAudioPlayer::shared()->stop(); }
    void setVolume(float volume) override { ZQAudioPlayer::shared()->setVolume(volume); }
    void seekTo(double milliseconds) override { ZQAudioPlayer::shared()->seekTo(milliseconds); }
};

}  // namespace

// SharedAudioPlayer holds no state and asks for the player at each call, so separate objects made
// here are interchangeable.
std::shared_ptr<AudioPlayerControls> sharedAudioPlayerControls() { return std::make_shared<SharedAudioPlayer>(); }
