#include "shell/commands/AudioPlayerControls.h"

#include "player/playback/ZQAudioPlayer.h"

namespace {

class SharedAudioPlayer final : public AudioPlayerControls {
public:
    void play() override { ZQAudioPlayer::shareInstance()->play(); }
    void pause() override { ZQAudioPlayer::shareInstance()->pause(); }
    void stop() override { ZQAudioPlayer::shareInstance()->stop(); }
    void setVolume(float volume) override { ZQAudioPlayer::shareInstance()->setVolume(volume); }
    void seekTo(double milliseconds) override { ZQAudioPlayer::shareInstance()->seekTo(milliseconds); }
};

}  // namespace

std::shared_ptr<AudioPlayerControls> sharedAudioPlayerControls() { return std::make_shared<SharedAudioPlayer>(); }
