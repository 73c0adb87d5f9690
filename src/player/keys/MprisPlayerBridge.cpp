#include "player/keys/MprisPlayerBridge.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/AppBundleInfo.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Application.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"

namespace {

constexpr const char* kPreState = "preState";

}  // namespace

/// Registered with the hub, which holds its listeners weakly.
class MprisPlayerBridge::Listener final : public AppNotifyDelegate {
public:
    explicit Listener(MprisPlayerBridge& bridge) : bridge_(bridge) {}
    void notifyPlay(const std::string& key, const plat::Value&) override {
        if (key == kPreState) refresh();
    }
    void refresh() { bridge_.refresh(); }

private:
    MprisPlayerBridge& bridge_;
};

std::unique_ptr<MprisPlayerBridge> MprisPlayerBridge::open(plat::NowPlayingCenter& nowPlaying,
                                                           plat::RemoteCommandCenter& commands) {
    std::unique_ptr<MprisPlayerBridge> bridge(new MprisPlayerBridge());
    bridge->adapter_ = plat::MprisAdapter::open(nowPlaying, commands, bridge->controls());
    if (!bridge->adapter_) return nullptr;
    bridge->observe();
    return bridge;
}

MprisPlayerBridge::MprisPlayerBridge() : listener_(std::make_shared<Listener>(*this)) {}

plat::MprisControls MprisPlayerBridge::controls() const {
    plat::MprisControls controls;
    // The dock's reopen: a closed main window comes back.
    controls.raise = [] { plat::Application::shared().reopen(false); };
    controls.openFile = [](const std::filesystem::path& file) { plat::Application::shared().openFile(file); };
    controls.openURL = [](const std::string& url) { plat::Application::shared().deliverURLEvent(url); };
    // As the page's stop: on the audio-player queue. The player reports no
    // state when nothing was playing, so the bridge looks again afterwards.
    controls.stop = [weak = std::weak_ptr<Listener>(listener_)] {
        ZQDispatch::getAudioPlayerQueue()->async([weak] {
            ZQAudioPlayer::shared()->stop();
            plat::DispatchQueue::main()->async([weak] {
                if (const auto listener = weak.lock()) listener->refresh();
            });
        });
    };
    controls.setVolume = [](double volume) { ZQAudioPlayer::shared()->setVolume(static_cast<float>(volume)); };
    for (const auto& type : AppBundleInfo::main().documentTypes) {
        controls.mimeTypes.insert(controls.mimeTypes.end(), type.mimeTypes.begin(), type.mimeTypes.end());
    }
    return controls;
}

void MprisPlayerBridge::observe() {
    auto& center = plat::NotificationCenter::defaultCenter();
    subscriptions_.push_back(center.addObserver(kZQAudioPlayerPlayStatusChangedNotification,
                                                [this](const plat::Notification&) { refresh(); }));
    subscriptions_.push_back(center.addObserver(kZQAudioPlayerPlayNotification,
                                                [this](const plat::Notification& n) { positionReported(n); }));
    subscriptions_.push_back(ZQAudioPlayer::shared()->volume().observe(
        plat::Observable<float>::kInitial, [this](float volume) { adapter_->setVolume(volume); }));
    AppNotifyCenter::shared().addNotifyWithDelegate(listener_);
    refresh();
}

MprisPlayerBridge::~MprisPlayerBridge() {
    if (adapter_) AppNotifyCenter::shared().removeNotifyWithDelegate(listener_);
}

void MprisPlayerBridge::positionReported(const plat::Notification& notification) {
    // Reports come many times a second; only a length becoming known or
    // unknown can change what the controls allow.
    const bool wasKnown = reportedDuration_ > 0;
    reportedDuration_ = notification.userInfo["duration"].toDouble();
    if ((reportedDuration_ > 0) != wasKnown) refresh();
}

void MprisPlayerBridge::refresh() {
    bool loaded = false;
    bool lengthKnown = false;
    {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        loaded = !info->songHash.empty() || !info->filePath.empty();
        lengthKnown = info->duration > 0 || reportedDuration_ > 0;
    }
    // The page owns the play list: it says through "preState" when there is
    // no previous song (-1); without a word from it there may be one.
    const bool previous = AppNotifyCenter::shared().dataforKey(kPreState, HubValueKind::PlayAttribute).toInt(0) != -1;
    adapter_->setCapabilities({.canPlay = loaded,
                               .canPause = loaded,
                               .canSeek = loaded && lengthKnown,
                               .canGoNext = loaded,
                               .canGoPrevious = loaded && previous});
}
