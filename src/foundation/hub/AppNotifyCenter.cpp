/*
 * Turns notifications about downloads, playback and lyrics, and the player's observed volume and
 * status, into updateValue calls, which store by kind and then call the listeners. Settings go to
 * the ConfigInfo store and reach the disk through a timer that each settings update restarts; play
 * attributes and finished downloads are held in memory. The player's services must be given to
 * makeShared before the first call of shared, and settings are dropped until readConfigFile has
 * run. The queued block and the save timer hold a weak pointer to alive_, so they do nothing once
 * the hub is gone.
 */
#include "foundation/hub/AppNotifyCenter.h"

#include "foundation/LogHelper.h"
#include "foundation/TypeConversion.h"
#include "foundation/dispatch/BlockTimer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using plat::Notification;
using plat::Value;

}  // namespace

// The static is initialised by the first call alone, so the services of a later call are dropped.
AppNotifyCenter& AppNotifyCenter::makeShared(Services services) {
    // Never destroyed: listeners and timers may still reach it during exit.
    static auto* const hub = new AppNotifyCenter(std::move(services));
    return *hub;
}

// If this is the first call, the hub is made with no player and no lyric lookup and stays so:
// services_ is const and the player is observed only in the constructor.
AppNotifyCenter& AppNotifyCenter::shared() { return makeShared({}); }

AppNotifyCenter::AppNotifyCenter(Services services)
    : services_(std::move(services)), alive_(std::make_shared<AppNotifyCenter*>(this)) {
    auto& center = plat::NotificationCenter::defaultCenter();
    const auto on = [this, &center](const char* name, void (AppNotifyCenter::*handler)(const Notification&)) {
        subscriptions_.push_back(
            center.addObserver(name, [this, handler](const Notification& n) { (this->*handler)(n); }));
    };
    on("MusicDownloadManagerDownloadStartNotification", &AppNotifyCenter::_innerDownloadNotifyStart);
    on("MusicDownloadManagerDownloadProgressNotification", &AppNotifyCenter::_innerDownloadNotifyProgress);
    on("MusicDownloadManagerDownloadSucceedNotification", &AppNotifyCenter::_innerDownloadNotifySuccess);
    on("MusicDownloadManagerDownloadFailureNotification", &AppNotifyCenter::_innerDownloadNotifyFailed);
    on("TrackerErrorNotification", &AppNotifyCenter::notifyPlayTrackerError);
    on("ZQAudioPlayerPlayNotification", &AppNotifyCenter::_innerPlayNotify);
    on("ZQTovuPlayerCacheBufferChangeNotification", &AppNotifyCenter::_innerPlayCache);
    // This subscription is added in a later turn of the main queue, so a lyric notification posted
    // before that turn is not heard. Running there also keeps subscriptions_ on one thread without
    // a lock.
    plat::DispatchQueue::main()->async([weak = std::weak_ptr<AppNotifyCenter*>(alive_)] {
        if (const auto self = weak.lock()) {
            (*self)->subscriptions_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                "LyricManagerGetLyricResponseNotification",
                [hub = *self](const Notification& n) { hub->_innerGetLyric(n); }));
        }
    });
    // Without a player the hub still serves settings and notifications, but hears no volume or
    // status changes.
    if (services_.player) {
        using Options = plat::Observable<float>;
        subscriptions_.push_back(services_.player->volume().observe(
            Options::kNew | Options::kInitial, [this](const float& volume) { _innerVolumeChanged(volume); }));
        subscriptions_.push_back(services_.player->playerStatus().observe(
            Options::kNew | Options::kInitial, [this](const PlayerStatus& s) { _innerPlayNotifyStatus(s); }));
    }
}

// Cancels the pending save without writing it; changes still waiting for the timer reach the disk
// only if stop() ran first.
AppNotifyCenter::~AppNotifyCenter() {
    if (saveTimer_) saveTimer_->invalidate();
}

void AppNotifyCenter::checkThread() {
    // assert disappears when NDEBUG is defined, so such a build does not stop a call from the
    // wrong thread.
    assert(plat::RunLoop::isMainThread() && "the hub is used on the main thread only");
}

void AppNotifyCenter::readConfigFile(const std::filesystem::path& path, const Value& defaults) {
    checkThread();
    configFilePath_ = path;
    configInfo_ = std::make_unique<ConfigInfo>(path, defaults);
    // The installation identity must survive restarts: keep the first one made.
    if (!configInfo_->hasStoredValue("Base", "Guid")) {
        // This is not a no-op: getValue falls back to the default when nothing is stored, and
        // setValue makes that default a stored value. The save follows at once, without the 3.0 s
        // delay, so that a quick exit cannot lose it.
        configInfo_->setValue("Base", "Guid", configInfo_->getValue("Base", "Guid"));
        saveConfigIfNeed();
    }
}

// For Settings the key names a section and the value holds its entries; for PlayAttribute the key
// names the value itself; for DownloadRecord the record is filed under its own "hash" and the key
// only goes to the listeners. Storing comes before notifying, so a listener that reads settings or
// play attributes back during its call sees the new state.
void AppNotifyCenter::updateValue(Value value, const std::string& key, HubValueKind kind, bool notify, bool notifyWeb) {
    checkThread();
    switch (kind) {
        case HubValueKind::Settings:
            _innerModifyConfig(value, key);
            saveConfigDelay();
            break;
        case HubValueKind::PlayAttribute: playAttributes_.set(key, value); break;
        case HubValueKind::DownloadRecord: _innerModifyDownload(value); break;
        case HubValueKind::Network: break;
        default: return;
    }
    if (notify) _innerFireDelegateWithValue(value, key, kind, notifyWeb);
}

void AppNotifyCenter::_innerModifyConfig(const Value& value, const std::string& section) {
    if (!configInfo_) return;
    // Entries are merged into the section: {"PlayVolume": 0.5} for "Base" writes that one entry
    // and leaves the others, such as "Guid", alone.
    for (const auto& [key, entry] : value.dictionary()) configInfo_->setValue(section, key, entry);
}

void AppNotifyCenter::_innerModifyDownload(const Value& value) {
    const Value& hash = value["hash"];
    if (!hash.isString()) return;
    // Only a finished download (2) is kept. Failure (0) and progress (1) erase an earlier record
    // of the same hash, and a start (3) leaves it until the first progress report.
    switch (asInteger(value["status"])) {
        case 0:
        case 1: downloadAttributes_.erase(hash.stringRef()); break;
        case 2: downloadAttributes_.set(hash.stringRef(), value); break;
        default: break;
    }
}

void AppNotifyCenter::_innerFireDelegateWithValue(const Value& value, const std::string& key, HubValueKind kind,
                                                  bool notifyWeb) {
    // A listener may register or remove listeners while it is called.
    const auto holders = registerDelegates_;
    // The loop runs over a copy, so a listener added during the round first hears the next update,
    // and one removed during it is still called if it is alive.
    for (const auto& holder : holders) {
        // The strong pointer keeps the listener alive until its call returns, even if the call
        // drops the last other owner.
        const auto listener = holder.weakObject();
        if (!listener) continue;
        switch (kind) {
            case HubValueKind::Settings:
                if (notifyWeb || !listener->isWebViewWebSuperCallDelegate()) listener->notifyConfig(key, value);
                break;
            case HubValueKind::PlayAttribute: listener->notifyPlay(key, value); break;
            case HubValueKind::DownloadRecord: listener->notifyDownload(key, value); break;
            case HubValueKind::Network: listener->notifyNetWork(key, value); break;
        }
    }
}

Value AppNotifyCenter::dataForSection(const std::string& section, std::optional<std::string> key) const {
    checkThread();
    if (!configInfo_) return {};
    return configInfo_->getValue(section, key);
}

Value AppNotifyCenter::dataForKey(const std::string& key, HubValueKind kind) const {
    checkThread();
    if (kind == HubValueKind::Settings) return dataForSection(key, std::nullopt);
    if (kind == HubValueKind::PlayAttribute) {
        // Returns a copy, because the pointer leads into the dictionary and a later set or clear
        // could invalidate it.
        const Value* value = playAttributes_.find(key);
        return value ? *value : Value();
    }
    return {};
}

// Stores and saves nothing. Listeners get an empty dictionary instead of the changed entries, so
// they have to read the section again to learn the new values.
void AppNotifyCenter::fireConfig(const std::string& key) {
    checkThread();
    const Value empty(plat::Dictionary{});
    const auto holders = registerDelegates_;
    for (const auto& holder : holders) {
        if (const auto listener = holder.weakObject()) listener->notifyConfig(key, empty);
    }
}

void AppNotifyCenter::addNotifyWithDelegate(const std::shared_ptr<AppNotifyDelegate>& delegate) {
    checkThread();
    registerDelegates_.emplace_back(delegate);
}

void AppNotifyCenter::removeNotifyWithDelegate(const std::shared_ptr<AppNotifyDelegate>& delegate) {
    checkThread();
    // Matches by identity among live listeners. One added twice has to be removed twice.
    const auto it = std::find_if(registerDelegates_.begin(), registerDelegates_.end(),
                                 [&](const auto& holder) { return holder.weakObject() == delegate; });
    if (it != registerDelegates_.end()) registerDelegates_.erase(it);
}

// Cancelling first keeps the timer from saving a second time. A settings update made after this
// starts a new timer.
void AppNotifyCenter::stop() {
    checkThread();
    if (saveTimer_) {
        saveTimer_->invalidate();
        saveTimer_.reset();
    }
    saveConfigIfNeed();
}

void AppNotifyCenter::saveConfigDelay() {
    checkThread();
    // Each call pushes the save back: changes at 0 s and 2 s lead to one save at 5 s. Without the
    // cancel, each change would write the file.
    if (saveTimer_) saveTimer_->invalidate();
    saveTimer_ = zx_scheduledTimerWithTimeInterval(3.0, false, [weak = std::weak_ptr<AppNotifyCenter*>(alive_)] {
        if (const auto self = weak.lock()) (*self)->saveConfigIfNeed();
    });
}

void AppNotifyCenter::saveConfigIfNeed() {
    checkThread();
    if (!configInfo_) return;
    // A failed write leaves the old file; the next change tries again.
    bool saved = false;
    int reason = 0;
    // sync blocks until the block is done, which is why it may capture locals by reference and use
    // configInfo_ while no main-thread code changes it.
    plat::DispatchQueue::global(plat::DispatchPriority::Background)->sync([&] {
        saved = configInfo_->save(configFilePath_);
        // errno belongs to each thread, so it has to be read inside the block, straight after the
        // save; the caller's errno would tell nothing about it.
        reason = errno;
    });
    if (saved) return;
    PLIMO_LOG_ERROR("AppNotifyCenter LogTag", "cannot save %s: %s", configFilePath_.c_str(), std::strerror(reason));
    // Every failure is logged above, but the notice to the user is given once in the hub's
    // lifetime.
    if (toldSaveFailure_) return;
    toldSaveFailure_ = true;
    // A read-only or full folder would otherwise lose every change silently.
    const std::string notice = "settings cannot be saved in " + configFilePath_.parent_path().string() + " (" +
                               std::strerror(reason) + "); changes last only until plimo ends";
    std::fprintf(stderr, "plimo: %s\n", notice.c_str());
    PLIMO_LOG_ERROR("AppNotifyCenter LogTag", "%s", notice.c_str());
}

void AppNotifyCenter::_innerDeleteNoUserPlayAttribute() {
    // Copied out before the clear and put back after it, so "guessStatus" is the one attribute
    // that outlives a song.
    const Value guessStatus = dataForKey("guessStatus", HubValueKind::PlayAttribute);
    playAttributes_.clear();
    if (!guessStatus.isAbsent()) playAttributes_.set("guessStatus", guessStatus);
}

// ---- Observed notifications ----

void AppNotifyCenter::_innerDownloadNotifyStart(const Notification& n) {
    const Value& hash = n.userInfo["hash"];
    if (hash.isAbsent()) return;
    updateValue(Value{{"hash", hash}, {"status", 3}}, "downloadProgress", HubValueKind::DownloadRecord, true);
}

void AppNotifyCenter::_innerDownloadNotifyProgress(const Notification& n) {
    const auto task = n.userInfo["downloadkey"].objectAs<HubDownloadTask>();
    if (!task) return;
    const auto progress = task->downloadingInfo();
    if (!progress) return;
    updateValue(Value{{"status", 1},
                      {"progress", progress->downloadedProgress},
                      {"hash", task->p2pHash()},
                      {"fileSize", progress->fileSize},
                      {"path", task->savePath()},
                      {"speed", progress->speedNow}},
                "downloadProgress", HubValueKind::DownloadRecord, true);
}

void AppNotifyCenter::_innerDownloadNotifySuccess(const Notification& n) {
    const auto key = n.userInfo["downKey"].objectAs<HubDownloadKey>();
    if (!key) return;
    updateValue(Value{{"status", 2},
                      {"progress", 1},
                      {"hash", key->fileHash()},
                      {"fileSize", key->fileSize()},
                      {"path", key->savePath()}},
                "downloadProgress", HubValueKind::DownloadRecord, true);
}

void AppNotifyCenter::_innerDownloadNotifyFailed(const Notification& n) {
    const auto key = n.userInfo["downKey"].objectAs<HubDownloadKey>();
    if (!key) return;
    // "error_code" is preferred; "error" is used only when the first is absent.
    const Value& code = n.userInfo["error_code"];
    updateValue(Value{{"status", 0},
                      {"progress", 0},
                      {"hash", key->fileHash()},
                      {"fileSize", key->fileSize()},
                      {"path", key->savePath()},
                      {"errorCode", code.isAbsent() ? n.userInfo["error"] : code}},
                "downloadProgress", HubValueKind::DownloadRecord, true);
}

void AppNotifyCenter::notifyPlayTrackerError(const Notification& n) {
    checkThread();
    if (!services_.player) return;
    const Value& fileHash = n.userInfo["fileHash"];
    // Errors for any song but the current one are dropped, so a late report about the previous
    // song cannot mark this one as failed.
    if (!fileHash.isString() || fileHash.stringRef() != services_.player->currentSong().songHash) return;
    // Stored as a signed number, unlike the player's own reports.
    const auto failed = static_cast<std::int64_t>(PlayerStatus::Failed);
    // The prefix tells where the error came from: code 7 is reported as "tr7". The status handler
    // below uses other letters for its own sources.
    updateValue(Value::mutableDictionary(
                    {{"status", failed}, {"playError", "tr" + std::to_string(asInteger(n.userInfo["error_code"]))}}),
                "playStatus", HubValueKind::PlayAttribute, true);
}

void AppNotifyCenter::_innerPlayNotify(const Notification& n) {
    // The duration is stored silently first, so a listener told of the new position can already
    // read the duration that goes with it, and one notification causes one round of calls.
    updateValue(n.userInfo["duration"], "playDuration", HubValueKind::PlayAttribute, false);
    updateValue(n.userInfo["position"], "playPosition", HubValueKind::PlayAttribute, true);
}

void AppNotifyCenter::_innerPlayCache(const Notification& n) {
    const Value& present = n.userInfo["present"];
    if (!present.isAbsent()) updateValue(present, "playCache", HubValueKind::PlayAttribute, true);
}

void AppNotifyCenter::_innerGetLyric(const Notification& n) {
    const Value& models = n.userInfo["lyricModels"];
    const Value& first = models[0];
    // An absent list or first model is passed on as the null value; "type" goes in as it came.
    updateValue(Value{{"type", n.userInfo["type"]},
                      {"lyricModels", models.isAbsent() ? Value::null() : models},
                      {"model", first.isAbsent() ? Value::null() : first}},
                "playLyric", HubValueKind::PlayAttribute, true);
}

// ---- Observed player values ----

void AppNotifyCenter::_innerVolumeChanged(float volume) {
    assert(plat::RunLoop::isMainThread() && "HubPlayer::volume set off the main thread");
    const Value stored = dataForSection("Base", "PlayVolume");
    // Stops a change that is already stored from causing another save and another round of calls.
    // The tolerance covers float rounding: 0.7f widens to about 0.69999999, which differs from a
    // stored 0.7 by about 1e-8. A volume equal to the default is not written either, as the read
    // falls back to it.
    if (!stored.isAbsent() && std::fabs(stored.toDouble() - volume) < 1e-6) return;
    // Values under 1e-6, negative ones included, are stored as a plain integer 0.
    const Value value = volume < 1e-6f ? Value(0) : Value(static_cast<double>(volume));
    updateValue(Value{{"PlayVolume", value}}, "Base", HubValueKind::Settings, true);
}

// The status is sent last, after old attributes are cleared and the new song is stored, so
// listeners that react to "playStatus" read matching data.
void AppNotifyCenter::_innerPlayNotifyStatus(PlayerStatus status) {
    assert(plat::RunLoop::isMainThread() && "HubPlayer::playerStatus set off the main thread");
    Value statusInfo = Value::mutableDictionary({{"status", playerStatusNumber(status)}});
    // This has to come before the update at the end, or it would wipe the new status too.
    // Afterwards "guessStatus", if it was set, and "playStatus" remain.
    if (status == PlayerStatus::Stopped || status == PlayerStatus::Ended) _innerDeleteNoUserPlayAttribute();
    if (status == PlayerStatus::Ready && services_.player) {
        const CurrentSongFacts song = services_.player->currentSong();
        if (services_.lyric)
            services_.lyric->getLyricWithKeyword(song.songName, song.duration, song.songHash, false, {});
        // Stored without a call of its own; listeners find the song when the Ready status reaches
        // them.
        updateValue(Value(song.record), "playSongInfo", HubValueKind::PlayAttribute, false);
    }
    if (status == PlayerStatus::Failed && services_.player) {
        _innerDeleteNoUserPlayAttribute();
        const auto& player = *services_.player;
        const CurrentSongFacts song = player.currentSong();
        std::string error;
        // The first source with an error wins, and its letter goes before the code: with stream
        // code 0 and sub-play error 12 the text is "p12". Quality type 5 always takes the first
        // branch, even with code 0. If no source has an error, the method returns with the
        // attributes cleared and sends no status.
        if (song.qualityType == 5) error = "t" + std::to_string(player.streamErrorCode());
        else if (player.streamErrorCode() != 0) error = "s" + std::to_string(player.streamErrorCode());
        else if (player.subPlayError() != 0) error = "p" + std::to_string(player.subPlayError());
        else if (!song.loadingInfo.isAbsent()) error = "d" + std::to_string(asInteger(song.loadingInfo["error"]));
        else return;
        statusInfo.set("downloadError", error);
        statusInfo.set("playError", error);
        PLIMO_LOG_ERROR("AppNotifyCenter LogTag", "%s %s", error.c_str(), statusInfo.description().c_str());
    }
    updateValue(statusInfo, "playStatus", HubValueKind::PlayAttribute, true);
}
