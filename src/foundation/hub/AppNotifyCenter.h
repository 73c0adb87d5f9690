#pragma once

#include "foundation/config/ConfigInfo.h"
#include "foundation/hub/AppNotifyDelegate.h"
#include "foundation/hub/HubServices.h"
#include "foundation/sync/WeakObject.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What a value given to the hub is, which says where it is kept and which
/// listener method hears of it.
enum class HubValueKind : std::uint32_t {
    /// A dictionary laid into the settings section named by the key, saved
    /// 3.0 s after the last change.
    Settings = 0,
    PlayAttribute = 1,
    DownloadRecord = 2,
    /// Not stored.
    Network = 3,
};

/// The one place that keeps the user's settings and the live state of
/// playback and downloads, and tells every registered listener of changes.
/// Writers call `updateValue` with a value kind.
/// The hub also turns the player's, the lyric lookup's and the download
/// manager's notifications and observable values into updates.
///
/// Thread contract: main thread only, for every writer and reader; the
/// listeners and the save timer are called there too. There are no locks:
/// each entry point asserts that it runs on the main thread, and a writer on
/// another thread moves to the main queue first. The settings save runs on a
/// global queue while the caller waits.
class AppNotifyCenter {
public:
    struct Services {
        std::shared_ptr<HubPlayer> player;
        std::shared_ptr<HubLyricLookup> lyric;
    };

    /// The one hub, made over `services` unless it was made before, in which
    /// case the services are not used. Called once by whoever makes the
    /// player, before anything asks for the hub.
    static AppNotifyCenter& makeShared(Services services);
    /// The one hub; made without services when nothing made it before.
    static AppNotifyCenter& shared();

    explicit AppNotifyCenter(Services services);
    ~AppNotifyCenter();
    AppNotifyCenter(const AppNotifyCenter&) = delete;
    AppNotifyCenter& operator=(const AppNotifyCenter&) = delete;

    /// Loads the settings store; before this, settings reads give nothing
    /// and settings writes are dropped.
    void readConfigFile(const std::filesystem::path& path, const plat::Value& defaults);

    /// Stores by kind, then, when `notify` is set, calls every live listener.
    /// Page delegates hear settings updates only when `notifyWeb` is set.
    /// A kind outside the enumeration stores nothing and calls no listener.
    void updateValue(plat::Value value, const std::string& key, HubValueKind kind, bool notify, bool notifyWeb = true);

    /// A settings value (stored, else default); without a key, the section
    /// over its defaults.
    plat::Value dataForSection(const std::string& section, std::optional<std::string> key) const;
    /// A whole settings section, or a play attribute; nothing for another kind.
    plat::Value dataForKey(const std::string& key, HubValueKind kind) const;

    /// Tells every listener, page delegates included, that a settings section
    /// changed ("" means all of them).
    void fireConfig(const std::string& key);

    /// No duplicate check: a listener added twice is called twice.
    void addNotifyWithDelegate(const std::shared_ptr<AppNotifyDelegate>& delegate);
    /// Removes the first registration of the listener.
    void removeNotifyWithDelegate(const std::shared_ptr<AppNotifyDelegate>& delegate);

    /// Cancels a pending save and saves at once; called at termination.
    void stop();
    void saveConfigDelay();
    void saveConfigIfNeed();

    void notifyPlayTrackerError(const plat::Notification& notification);

private:
    static void checkThread();
    void _innerModifyConfig(const plat::Value& value, const std::string& section);
    void _innerModifyDownload(const plat::Value& value);
    void _innerFireDelegateWithValue(const plat::Value& value, const std::string& key, HubValueKind kind,
                                     bool notifyWeb);
    void _innerDeleteNoUserPlayAttribute();
    void _innerDownloadNotifyStart(const plat::Notification& notification);
    void _innerDownloadNotifyProgress(const plat::Notification& notification);
    void _innerDownloadNotifySuccess(const plat::Notification& notification);
    void _innerDownloadNotifyFailed(const plat::Notification& notification);
    void _innerPlayNotify(const plat::Notification& notification);
    void _innerPlayCache(const plat::Notification& notification);
    void _innerGetLyric(const plat::Notification& notification);
    void _innerVolumeChanged(float volume);
    void _innerPlayNotifyStatus(PlayerStatus status);

    const Services services_;
    std::vector<WeakDelegate<AppNotifyDelegate>> registerDelegates_;
    std::unique_ptr<ConfigInfo> configInfo_;
    std::filesystem::path configFilePath_;
    std::shared_ptr<plat::RunLoopTimer> saveTimer_;
    // The user hears once that the settings folder takes no saves.
    bool toldSaveFailure_ = false;
    plat::Dictionary playAttributes_;
    plat::Dictionary downloadAttributes_;
    std::vector<plat::Subscription> subscriptions_;
    // Lets work queued for later find out whether the hub still exists.
    const std::shared_ptr<AppNotifyCenter*> alive_;
};
