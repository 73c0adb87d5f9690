#include "shell/commands/MusicCmdHandler.h"

#include "engine/ffmpeg/AudioFileCheck.h"
#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "library/bookmark/Bookmark.h"
#include "lyrics/lookup/LyricGetterBLL.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/value/Json.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/commands/MusicCmdParams.h"
#include "shell/commands/PageFileAccess.h"

#include <mutex>

namespace {

using plat::Value;

constexpr const char* kMusicCmdHandlerPlayLogModule = "MusicCmdHandlerTag";

Value playSongReply(bool status, std::string msg, std::int64_t errorCode) {
    return Value{{"status", status ? 1 : 0}, {"msg", std::move(msg)}, {"errorCode", errorCode}};
}

/// What the page asks to play, with the msg of its missing fields.
struct PlayParams {
    bool isITunes = false;
    std::string songName;
    std::optional<std::string> singer;
    std::optional<std::string> hash;
    std::optional<std::string> path;
    std::string ext = "mp3";
    std::uint64_t size = 0;
    std::optional<std::string> quality;
    std::int64_t duration = 0;
    std::int64_t privilege = 0;
    std::optional<std::string> module;
    std::optional<std::string> albumID;
    std::string albumAudioID = "0";
    std::optional<std::string> audioID;
    bool isCloud = false;
    std::string msg;

    /// The name, singer, hash and path; why the song cannot be asked for
    /// when it has no name, or neither a hash nor a path.
    std::optional<std::string> readIdentity(const Value& params) {
        std::optional<std::string> name;
        if (!stringWithKey(params, "songName", &name)) return "歌曲名为空";
        songName = name.value_or("");
        if (!stringWithKey(params, "singer", &singer)) msg = "singer参数有误";
        hash = songHashWithKey(params, "hash");
        stringWithKey(params, "path", &path);
        if (!hash && !path) return "hash或者path参数不存在";
        return std::nullopt;
    }

    /// Every later check replaces the msg of an earlier one.
    void readRest(const Value& params) {
        std::optional<std::string> text;
        if (!stringWithKey(params, "ext", &text) || !text || !isExtName(*text)) {
            msg = "ext参数错误";
        } else {
            ext = *text;
        }
        if (!unsignedIntegerWithKey(params, "size", &size)) {
            msg = "size 为空";
            PLIMO_LOG_ERROR(kMusicCmdHandlerPlayLogModule, "size is nil when download a song");
        }
        if (!stringWithKey(params, "quality", &quality)) msg = "quality为空";
        if (!integerWithKey(params, "duration", &duration)) msg = "duration为空";
        if (!integerWithKey(params, "privilege", &privilege)) msg = "privilege为空";
        stringWithKey(params, "module", &module);
        stringWithKey(params, "album_id", &albumID);
        if (std::optional<std::string> id; stringWithKey(params, "album_audio_id", &id) && id) albumAudioID = *id;
        stringWithKey(params, "audio_id", &audioID);
        boolWithKey(params, "isCloud", &isCloud);
    }
};

/// Hashes the file off the main thread and gives the hash to the current
/// song while the song is still that file.
void computeLocalHash(const std::string& path) {
    plat::DispatchQueue::global()->async([path] {
        const auto hash = PlayingInfo::getLocalHashWithPath(path);
        if (!hash) return;
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        if (info->filePath == path) info->localHash = *hash;
    });
}

/// Why the song cannot play, known before the engine opens it: a file the
/// page may not ask about, or one that cannot be played.
std::optional<PlimoPlayer::AudioFileProblem> knownPlayProblem(const PlayParams& song, bool pathRefused) {
    std::optional<PlimoPlayer::AudioFileProblem> problem;
    if (pathRefused) problem = PlimoPlayer::AudioFileProblem::Unreadable;
    else if (!song.hash && song.path) problem = PlimoPlayer::audioFileProblem(*song.path);
    return problem;
}

/// Stops the song playing, if any, and forgets it. `info` is locked.
void stopPlayingSong(PlayingInfo& info) {
    if (!info.songHash.empty()) {
        ZQAudioPlayer::shared()->stop();
        // Access to a bookmarked file needs no stop on this system.
        info.URLOfBookmarkAccessing.reset();
        info.clear();
    }
}

/// Makes `song` the current song; a cloud song's path is its bookmark's.
/// `info` is locked.
void setPlayingSong(PlayingInfo& info, PlayParams& song, bool pathRefused) {
    info.songName = song.songName;
    if (song.hash && song.isCloud) {
        const auto bookmarked = Bookmark::shared()->restoreCloudBookmarkWithKey(*song.hash);
        info.URLOfBookmarkAccessing = bookmarked;
        song.path = bookmarked ? std::optional(bookmarked->string()) : std::nullopt;
    }
    info.filePath = song.path.value_or("");
    info.songHash = song.isITunes ? "" : song.hash.value_or("");
    if (!song.hash && song.path && !pathRefused) computeLocalHash(*song.path);
    info.duration = song.duration;
    info.isPriority = true;
    info.singerName = song.singer.value_or("");
    info.extName = song.ext;
    info.qualityType = qualityTypeOf(song.isCloud, song.quality);
    info.priority = 1;
    info.fileSize = song.size;
    info.album_audio_id = song.albumAudioID;
    info.audio_id = song.audioID.value_or("");
    const auto album = song.isCloud ? std::optional(song.albumAudioID) : song.albumID;
    info.auth = ZQAuth(song.module.value_or(""), album, info.isDownloading(), song.privilege);
    info.auth.setIsDownload(info.isDownloading());
    info.UID4Lyric = LyricGetterBLL::getLyricFileNameWithHash(song.hash, song.songName, std::nullopt).value_or("");
}

Value playFailureReply(const BaseError& error, const std::optional<PlimoPlayer::AudioFileProblem>& problem) {
    Value reply = playSongReply(false, error.domain(), error.code());
    reply.set("reason", problem ? PlimoPlayer::audioFileProblemText(*problem) : "cannot be read");
    return reply;
}

}  // namespace

std::optional<Value> MusicCmdHandler::_innerCmdPlaySong(const Value& params, const plat::ScriptReply&,
                                                        ProgressCmdDelegate&) {
    if (LogHelper::shouldLog(LogLevel::Debug)) {
        PLIMO_LOG_DEBUG(kMusicCmdHandlerPlayLogModule, "json:%s", plat::json::serialize(params).c_str());
    }
    const auto& info = PlayingInfo::shared();
    PlayParams song;
    boolWithKey(params, "isITunes", &song.isITunes);
    {
        std::lock_guard lock(*info);
        info->isItunesMusic = song.isITunes;
    }
    if (const auto refusal = song.readIdentity(params)) return playSongReply(false, *refusal, 0);
    song.readRest(params);
    // A page plays only files it may ask about; any other answers as a file
    // that cannot be read, so that playing tells a page nothing of the rest
    // of the disk, and its content hash is never taken.
    const bool pathRefused = !song.hash && song.path && !pageAccessibleFile(*song.path);
    // A file that cannot play is named with its reason at once, in words the
    // page can show, rather than failing later with an engine's number.
    const auto problem = knownPlayProblem(song, pathRefused);

    std::optional<BaseError> error;
    {
        std::lock_guard lock(*info);
        stopPlayingSong(*info);
        setPlayingSong(*info, song, pathRefused);
        error = problem ? BaseError(kPlimoPlayErrorDomain, static_cast<std::int64_t>(PlimoPlayError::kUnreadable))
                        : ZQAudioPlayer::shared()->playWithPlayingInfo(*info);
    }
    if (error) return playFailureReply(*error, problem);
    return playSongReply(true, song.msg, 0);
}
