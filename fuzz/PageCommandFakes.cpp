// What the page commands reach outside the chain and its handlers, for
// PageCommandFuzz: a player that does nothing in place of the real one, and
// a window registry that holds no window, in place of the windows.
#include "shell/commands/AudioPlayerControls.h"
#include "shell/windows/WindowManager.h"

namespace {

class SilentAudioPlayer final : public AudioPlayerControls {
public:
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setVolume(float) override {}
    void seekTo(double) override {}
};

}  // namespace

std::shared_ptr<AudioPlayerControls> sharedAudioPlayerControls() {
    static const auto player = std::make_shared<SilentAudioPlayer>();
    return player;
}

WindowManager::WindowManager() = default;

WindowManager& WindowManager::shareManager() {
    static auto* const manager = new WindowManager();
    return *manager;
}

std::shared_ptr<CommonViewController> WindowManager::getViewController(std::string_view) const { return nullptr; }
