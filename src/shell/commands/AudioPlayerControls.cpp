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

std::shared_ptr<AudioPlayerControls>& installedControls() {
    static std::shared_ptr<AudioPlayerControls> controls;
    return controls;
}

}  // namespace

std::shared_ptr<AudioPlayerControls> sharedAudioPlayerControls() {
    auto& installed = installedControls();
    if (!installed) installed = std::make_shared<SharedAudioPlayer>();
    return installed;
}

void installAudioPlayerControls(std::shared_ptr<AudioPlayerControls> controls) {
    installedControls() = std::move(controls);
}
