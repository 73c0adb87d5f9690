/*
 * Carries out what a page asks of playback. handleCmd picks a method by sub-command from a table;
 * each method reads its parameters, acts and returns its answer at once, so the reply and sender
 * arguments stay unused. The methods act through the shared player controls, the hub's play
 * attributes, the playing record and a posted notification. The getters leave their target alone
 * when a value does not convert, so real numbers start as NaN and are tested afterwards.
 */
#include "shell/commands/PlayControlCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/notify/NotificationCenter.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

using plat::Value;

Value controlReply(std::int64_t status, const char* msg) { return Value{{"status", status}, {"msg", msg}}; }

void writePlayAttribute(Value value, const std::string& key) {
    AppNotifyCenter::shared().updateValue(std::move(value), key, HubValueKind::PlayAttribute, true);
}

/// The effect tag at "data.id": a number or a text that reads as one, within
/// 32 bits; nothing for anything else.
std::optional<std::int64_t> effectTag(const Value& params) {
    constexpr const char* kTagPath = "data.id";
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // Stays NaN when nothing is found or nothing converts.
    double real = std::numeric_limits<double>::quiet_NaN();
    doubleWithKey(params, kTagPath, &real);
    // NaN fails both comparisons, and the negation turns that into a refusal; testing for real <
    // kMin || real > kMax would let it through. Judging the real value first also keeps numbers
    // beyond 64 bits away from the integer read. For example, 2147483648 is one above kMax and
    // stops here.
    if (!(real >= kMin && real <= kMax)) return std::nullopt;
    std::int64_t tag = 0;
    integerWithKey(params, kTagPath, &tag);
    // The integer read converts on its own, so its result is checked again before it leaves as a
    // tag.
    if (tag < kMin || tag > kMax) return std::nullopt;
    return tag;
}

/// What the page tells of the current song under "info"; each field only
/// when present and of a usable kind.
struct PageSongInfo {
    std::optional<std::string> albumName;
    std::optional<std::int64_t> countOfComment;
    std::optional<std::string> songName;
    std::optional<plat::Array> singers;
    std::optional<std::string> hash;

    static PageSongInfo read(const Value& info) {
        PageSongInfo song;
        stringWithKey(info, "albumName", &song.albumName);
        // A count that is present but does not convert would leave 0 behind and look like a real
        // zero, so isCount must agree as well.
        if (std::int64_t count = 0; integerWithKey(info, "comment.count", &count) && isCount(info)) {
            song.countOfComment = count;
        }
        stringWithKey(info, "songName", &song.songName);
        if (const Value singers = arrayWithKey(info, "singers"); singers.isArray()) song.singers = singers.array();
        stringWithKey(info, "hash", &song.hash);
        return song;
    }

private:
    // The getter leaves its result alone for values that do not convert.
    static bool isCount(const Value& info) {
        // An optional shows what a plain integer cannot: it stays empty when the key exists but
        // its value has no text form.
        std::optional<std::string> text;
        return stringWithKey(info, "comment.count", &text) && text.has_value();
    }
};

}  // namespace

PlayControlCmdHandler::PlayControlCmdHandler(std::shared_ptr<AudioPlayerControls> player)
    : cmdPlayFunctions_{{PlayControlCmd::SetPlayState, &PlayControlCmdHandler::_innerCmdSetPlayState},
                        {PlayControlCmd::SetVolume, &PlayControlCmdHandler::_innerCmdSetVolume},
                        {PlayControlCmd::Seek, &PlayControlCmdHandler::_innerCmdSeek},
                        {PlayControlCmd::SetSongStatus, &PlayControlCmdHandler::_innerCmdSetSongStatus},
                        {PlayControlCmd::SetSoundEffect, &PlayControlCmdHandler::_innerCmdSetSoundEffect},
                        {PlayControlCmd::GuessStatus, &PlayControlCmdHandler::_innerGuessStatus}},
      player_(std::move(player)) {}

std::optional<Value> PlayControlCmdHandler::handleCmd(std::int64_t, std::int64_t subCmd, const Value& params,
                                                      const plat::ScriptReply& reply, ProgressCmdDelegate& sender) {
    return CmdHandlerTool::handlerWithDictionary(cmdPlayFunctions_, *this, subCmd, params, reply, sender);
}

std::optional<Value> PlayControlCmdHandler::_innerCmdSetPlayState(const Value& params, const plat::ScriptReply&,
                                                                  ProgressCmdDelegate&) {
    std::optional<std::string> type;
    if (!stringWithKey(params, "type", &type)) return controlReply(0, "type类型不正确");
    // Choosing the method before queueing lets an unknown type be refused in the reply, with
    // nothing sent to the player. The queued call holds its own shared pointer, so the player
    // stays alive until it has run.
    void (AudioPlayerControls::*action)() = nullptr;
    if (type == "play") action = &AudioPlayerControls::play;
    else if (type == "pause") action = &AudioPlayerControls::pause;
    else if (type == "stop") action = &AudioPlayerControls::stop;
    else return controlReply(0, "type参数有误");
    // Stopping waits for the engine; the page must not wait with it.
    ZQDispatch::getAudioPlayerQueue()->async([player = player_, action] { ((*player).*action)(); });
    // Status 1 means that the action was queued, not that it has finished.
    return controlReply(1, "");
}

std::optional<Value> PlayControlCmdHandler::_innerCmdSetVolume(const Value& params, const plat::ScriptReply&,
                                                               ProgressCmdDelegate&) {
    // Stays NaN when nothing converts.
    float volume = std::numeric_limits<float>::quiet_NaN();
    // A missing key and a value that does not convert get the same answer; infinity is refused
    // too, rather than clamped to an end of the range.
    if (!floatWithKey(params, "volume", &volume) || !std::isfinite(volume)) {
        return controlReply(0, "给数字传入了一个null");
    }
    // Pages count from 0 to 100, the player from 0 to 1: 50 becomes 0.5, and 150 is clamped to 100
    // and becomes 1.
    player_->setVolume(std::clamp(volume, 0.0f, 100.0f) / 100.0f);
    return controlReply(1, "");
}

std::optional<Value> PlayControlCmdHandler::_innerCmdSeek(const Value& params, const plat::ScriptReply&,
                                                          ProgressCmdDelegate&) {
    double position = std::numeric_limits<double>::quiet_NaN();
    if (!doubleWithKey(params, "position", &position) || !std::isfinite(position)) {
        return controlReply(0, "position参数格式不正确");
    }
    player_->seekTo(position);
    return controlReply(1, "");
}

std::optional<Value> PlayControlCmdHandler::_innerCmdSetSongStatus(const Value& params, const plat::ScriptReply&,
                                                                   ProgressCmdDelegate&) {
    const PageSongInfo song = PageSongInfo::read(dictionaryWithKey(params, "info"));
    {
        // The player and the download manager read the record on their threads.
        const auto& info = PlayingInfo::shared();
        // The fields change under one lock, so a reader that holds it cannot see the new name with
        // the old hash. Fields the page left out keep their earlier values.
        std::lock_guard lock(*info);
        if (song.albumName) info->albumName = *song.albumName;
        if (song.countOfComment) info->countOfComment = *song.countOfComment;
        if (song.songName) info->songName = *song.songName;
        if (song.singers) info->singers = *song.singers;
        if (song.hash) info->remoteHash = *song.hash;
    }
    // Listeners may read the record: the hub is told once the lock is gone.
    if (song.albumName) writePlayAttribute(*song.albumName, "ZQPlayAlbumn");
    if (song.countOfComment) writePlayAttribute(*song.countOfComment, "playComment");
    if (song.songName) writePlayAttribute(*song.songName, "ZQPlaySongName");
    if (song.singers) writePlayAttribute(*song.singers, "ZQPlaySinger");
    if (song.hash) writePlayAttribute(*song.hash, "ZQPlaySongHash");

    // These values go to the hub as the page sent them, without conversion, and are not stored in
    // the playing record. Other keys are skipped.
    for (const auto& [key, value] : params.dictionary()) {
        if (key == "like") writePlayAttribute(value, "playLike");
        else if (key == "download") writePlayAttribute(value, "playDownload");
        else if (key == "pre") writePlayAttribute(value, "preState");
    }
    return controlReply(0, "");
}

std::optional<Value> PlayControlCmdHandler::_innerCmdSetSoundEffect(const Value& params, const plat::ScriptReply&,
                                                                    ProgressCmdDelegate&) {
    if (params.isAbsent() || params.isNull()) return controlReply(0, "全部参数为空！");
    std::optional<std::string> type;
    if (!stringWithKey(params, "type", &type)) return controlReply(0, "type为空");
    if (type != "set") return controlReply(1, "succeed");
    const auto tag = effectTag(params);
    if (!tag) return controlReply(0, "set的id为空");
    // The effect is left to the observers of this notification; status 1 means only that it was
    // posted.
    plat::NotificationCenter::defaultCenter().post(kApplicationAudioFiltersSelected, Value(), Value{{"tag", *tag}});
    return controlReply(1, "succeed");
}

std::optional<Value> PlayControlCmdHandler::_innerGuessStatus(const Value& params, const plat::ScriptReply&,
                                                              ProgressCmdDelegate&) {
    bool guess = false;
    // Without the key nothing is written, so the hub keeps its earlier state.
    if (!boolWithKey(params, "GuessLike", &guess)) return controlReply(0, "数据不存在");
    writePlayAttribute(guess, "guessStatus");
    return controlReply(1, "");
}
