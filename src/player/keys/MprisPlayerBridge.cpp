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
constexpr const char* kBaseSection = "Base";
constexpr const char* kPlayMode = "PlayMode";
/// The page's "in order" mode, which plays the list once, has no play-mode
/// number of its own: it is kept beside "PlayMode" (0) as this switch.
constexpr const char* kPlayInOrder = "PlayInOrder";

/// The play-mode numbers the desktop's controls cycle.
enum class PlayModeNumber : std::int64_t { RepeatAll = 0, RepeatOne = 1, Shuffle = 2 };

plat::MprisPlayMode storedPlayMode() {
    const auto& hub = AppNotifyCenter::shared();
    if (hub.dataForSection(kBaseSection, kPlayInOrder).toBool()) return {plat::MprisLoopStatus::None, false};
    switch (static_cast<PlayModeNumber>(hub.dataForSection(kBaseSection, kPlayMode).toInt(0))) {
        case PlayModeNumber::RepeatOne: return {plat::MprisLoopStatus::Track, false};
        case PlayModeNumber::Shuffle: return {plat::MprisLoopStatus::Playlist, true};
        default: return {plat::MprisLoopStatus::Playlist, false};
    }
}

/// Stored as the desktop's mode button stores it, so the pages hear of it.
void storePlayMode(PlayModeNumber number, bool inOrder) {
    AppNotifyCenter::shared().updateValue(
        plat::Value{{kPlayMode, static_cast<std::int64_t>(number)}, {kPlayInOrder, inOrder}}, kBaseSection,
        HubValueKind::Settings, true);
}

void setLoopStatus(plat::MprisLoopStatus loop) {
    switch (loop) {
        case plat::MprisLoopStatus::None: storePlayMode(PlayModeNumber::RepeatAll, true); break;
        case plat::MprisLoopStatus::Track: storePlayMode(PlayModeNumber::RepeatOne, false); break;
        case plat::MprisLoopStatus::Playlist:
            // Shuffle goes on through the list already.
            if (!storedPlayMode().shuffle) storePlayMode(PlayModeNumber::RepeatAll, false);
            break;
    }
}

void setShuffle(bool shuffle) {
    if (shuffle) storePlayMode(PlayModeNumber::Shuffle, false);
    else if (storedPlayMode().shuffle) storePlayMode(PlayModeNumber::RepeatAll, false);
}

}  // namespace

/// Registered with the hub, which holds its listeners weakly.
class MprisPlayerBridge::Listener final : public AppNotifyDelegate {
public:
    explicit Listener(MprisPlayerBridge& bridge) : bridge_(bridge) {}
    void notifyPlay(const std::string& key, const plat::Value&) override {
        if (key == kPreState) refresh();
    }
    void notifyConfig(const std::string& key, const plat::Value&) override {
        if (key == kBaseSection) bridge_.adapter_->setPlayMode(storedPlayMode());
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
    controls.setLoopStatus = setLoopStatus;
    controls.setShuffle = setShuffle;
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
    adapter_->setPlayMode(storedPlayMode());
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
    const bool previous = AppNotifyCenter::shared().dataForKey(kPreState, HubValueKind::PlayAttribute).toInt(0) != -1;
    adapter_->setCapabilities({.canPlay = loaded,
                               .canPause = loaded,
                               .canSeek = loaded && lengthKnown,
                               .canGoNext = loaded,
                               .canGoPrevious = loaded && previous});
}
