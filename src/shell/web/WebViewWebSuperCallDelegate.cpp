/*
 * Turns app events into commands for one page. Player, download, configuration and view notices
 * arrive from AppNotifyCenter and WindowManager, are dropped unless their command group is
 * registered, and leave through _innerSendCommand to the command chain under name_. Position and
 * cache reports are thinned to changes of a whole second or percent; the last values sent are kept
 * between calls and set back to zero when a song starts.
 */
#include "shell/web/WebViewWebSuperCallDelegate.h"

#include "foundation/LogHelper.h"
#include "foundation/TypeConversion.h"
#include "foundation/guarded/GuardedText.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/PlayerStatus.h"
#include "player/playback/PlayingInfo.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/CommonCmdHandler.h"
#include "windows/WindowManager.h"

#include <mutex>

namespace {

using plat::Value;

/// {name} followed by the entries of `entries`, whose own "name" wins.
Value namedEntries(const std::string& name, const Value& entries) {
    Value data = Value::mutableDictionary({{"name", name}});
    for (const auto& [key, entry] : entries.dictionary()) data.set(key, entry);
    return data;
}

}  // namespace

std::shared_ptr<WebViewWebSuperCallDelegate> WebViewWebSuperCallDelegate::initWithName(std::string name) {
    return std::make_shared<WebViewWebSuperCallDelegate>(std::move(name));
}

WebViewWebSuperCallDelegate::WebViewWebSuperCallDelegate(std::string name)
    : name_(std::move(name)),
      hubListener_(registration_, static_cast<AppNotifyDelegate*>(this)),
      viewObserver_(registration_, static_cast<ViewNotifyObserver*>(this)) {
    AppNotifyCenter::shared().addNotifyWithDelegate(hubListener_);
    // The table maps page keys to view names, and it is stored here the other way round because
    // notices arrive with the view name. If two keys share a view name, the later one wins.
    for (const auto& [pageKey, viewName] : fileNameToDictionary(CommonCmdHandler::kAllViewName).dictionary()) {
        if (viewName.isString()) dicWebNames_.insert_or_assign(viewName.stringRef(), pageKey);
    }
    // Registered after the loop, so the name table is complete before a view notice can look into
    // it.
    WindowManager::shared().addViewNotifyObserver(viewObserver_);
}

WebViewWebSuperCallDelegate::~WebViewWebSuperCallDelegate() {
    WindowManager::shared().removeViewNotifyObserver(viewObserver_);
    AppNotifyCenter::shared().removeNotifyWithDelegate(hubListener_);
}

// A status without a word gives an empty string, and _innerPlayStatus still sends it as the type.
std::string_view WebViewWebSuperCallDelegate::_innerChangeNumberToString(std::int64_t status) {
    switch (playerStatusFromNumber(status)) {
        case PlayerStatus::Ready: return "start";
        case PlayerStatus::OutputBufferFilled: return "seek";
        case PlayerStatus::Playing: return "play";
        case PlayerStatus::Buffering: return "buffer";
        case PlayerStatus::Paused: return "pause";
        case PlayerStatus::Stopped: return "stop";
        case PlayerStatus::Ended: return "end";
        case PlayerStatus::Failed: return "error";
        default: return "";
    }
}

void WebViewWebSuperCallDelegate::sendCommand(std::int64_t cmd, std::int64_t subCmd, const Value& data) const {
    _innerSendCommand(cmd, subCmd, data);
}

void WebViewWebSuperCallDelegate::_innerSendCommand(std::int64_t cmd, std::int64_t subCmd, const Value& data) const {
    CmdChainManager::shared().progressWebCmd(cmd, subCmd, data, name_);
}

void WebViewWebSuperCallDelegate::notifyPlay(const std::string& key, const Value& value) {
    // Checked before anything else, so while the group is not registered the stored second and
    // percent do not move either.
    if (!_innerIsRegisterNotify(WebCmd::Play)) return;
    if (key == "playStatus") _innerPlayStatus(value);
    else if (key == "playPosition") _innerPlayPosition(value);
    else if (key == "playCache") _innerPlayCache(value);
}

void WebViewWebSuperCallDelegate::_innerPlayStatus(const Value& value) {
    const std::string type(_innerChangeNumberToString(asInteger(value["status"])));
    if (type == "start") {
        // A new song: its first position and cache values must pass.
        playProgressDelta_ = 0;
        cacheProgressDelta_ = 0;
    }
    PLIMO_LOG_INFO(kLogModule, "notify ZQPlayStatus changed :%s", type.c_str());
    Value data = Value::mutableDictionary();
    if (type == "error") {
        for (const auto& [entryKey, entry] : value.dictionary()) data.set(entryKey, entry);
    }
    // Set after the copied error entries, so that a "type" among them cannot replace the status
    // word.
    data.set("type", type);
    _innerSendCommand(commandNumber(WebCmd::Play), commandNumber(PlayWebCmd::Status), data);
}

void WebViewWebSuperCallDelegate::_innerPlayPosition(const Value& value) {
    const std::int64_t second = asInteger(value) / 1000;
    // Positions 4200 and 4900 both give second 4, so the second is dropped, and 5000 passes.
    // Second 0 passes every time. The page receives the position as reported, not the rounded
    // second.
    if (second != 0 && second == playProgressDelta_) return;
    playProgressDelta_ = second;
    Value data = Value::mutableDictionary();
    const Value duration = AppNotifyCenter::shared().dataForKey("playDuration", HubValueKind::PlayAttribute);
    // While the hub knows no duration, the key is left out of the command.
    if (!duration.isAbsent()) data.set("duration", duration);
    data.set("position", value);
    _innerSendCommand(commandNumber(WebCmd::Play), commandNumber(PlayWebCmd::Position), data);
}

void WebViewWebSuperCallDelegate::_innerPlayCache(const Value& value) {
    // The player reports the fraction as a float: the product is taken in
    // float too, which keeps 0.51 at 51 where a double product gives 50.
    const float percent = asFloat(value) * 100.0f;
    const std::int64_t whole = Value(percent).toInt();
    // Fractions 0.512 and 0.518 both give 51, so the second is dropped; 0 passes every time. What
    // is sent is the fraction itself, not the percent.
    if (whole != 0 && whole == cacheProgressDelta_) return;
    cacheProgressDelta_ = whole;
    const auto& song = PlayingInfo::shared();
    std::int64_t avgSpeed = 0;
    std::int64_t curSpeed = 0;
    {
        // Both speeds are read under one lock, so they belong together, and it is released before
        // the command goes out, so the command chain never runs while it is held here.
        std::lock_guard lock(*song);
        avgSpeed = song->cacheAvgSpeed;
        curSpeed = song->cacheCurrentSpeed;
    }
    _innerSendCommand(commandNumber(WebCmd::Play), commandNumber(PlayWebCmd::Cache),
                      Value{{"progress", value}, {"avgSpeed", avgSpeed}, {"curSpeed", curSpeed}});
}

void WebViewWebSuperCallDelegate::notifyDownload(const std::string& key, const Value& value) {
    if (!_innerIsRegisterNotify(WebCmd::Music)) return;
    const auto music = commandNumber(WebCmd::Music);
    if (key == "downloadProgress") _innerSendCommand(music, commandNumber(MusicWebCmd::Download), value);
    else if (key == "ZQUploadInfo") _innerSendCommand(music, commandNumber(MusicWebCmd::Upload), value);
}

// The key travels inside the data: key "volume" with {"value": 5} is sent as {"name": "volume",
// "value": 5}.
void WebViewWebSuperCallDelegate::notifyConfig(const std::string& key, const Value& value) {
    if (!_innerIsRegisterNotify(WebCmd::Common)) return;
    _innerSendCommand(commandNumber(WebCmd::Common), commandNumber(CommonWebCmd::StateChange),
                      namedEntries(key, value));
}

void WebViewWebSuperCallDelegate::viewNotifyObserver(const std::string& name, const Value& status) {
    if (!_innerIsRegisterNotify(WebCmd::Common)) return;
    // The page knows a view by its page key; a view missing from the table goes out under its own
    // name instead of being dropped.
    const auto pageKey = dicWebNames_.find(name);
    _innerSendCommand(commandNumber(WebCmd::Common), commandNumber(CommonWebCmd::StateChange),
                      namedEntries(pageKey != dicWebNames_.end() ? pageKey->second : name, status));
}
