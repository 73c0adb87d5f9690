/*
 * Answers a page's song commands. A call enters at handleCmd, which finds the member function for
 * the sub-command in cmdFunctions_. The download command reads each song into a plain struct, then
 * starts, pauses or deletes its task through the download service, while one message string runs
 * through the whole list and ends in the reply. The finished-downloads command instead builds its
 * list from the hub's records.
 */
#include "shell/commands/MusicCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/value/Json.h"
#include "shell/commands/MusicCmdParams.h"

namespace {

using plat::Value;

constexpr const char* kMusicCmdHandlerLogModule = "MusicCmdHandlerTag";

// The page receives the status as the number 1 or 0, not as a boolean.
Value downloadReply(bool status, std::string msg, plat::Array dataStatus) {
    return Value{{"status", status ? 1 : 0}, {"msg", std::move(msg)}, {"dataStatus", Value(std::move(dataStatus))}};
}

// Appends to the text so far, with a bar before each note. The index counts from zero: the third
// song without a hash adds "|第2首歌曲hash参数错误".
std::string format(const char* pattern, const std::string& running, std::size_t index) {
    return running + "|第" + std::to_string(index) + pattern;
}

/// One song of a download command, as the page sent it.
struct DownloadSongParams {
    // An optional left empty means the page sent nothing usable, which stays distinct from an
    // empty text until downloadRequestOf fills in defaults.
    std::optional<std::string> songName;
    std::string hash;
    std::optional<std::string> ext;
    std::uint64_t size = 0;
    std::optional<std::string> module;
    std::optional<std::string> albumID;
    std::optional<std::string> albumAudioID;
    std::optional<std::string> audioID;
    std::optional<std::string> quality;
    std::int64_t privilege = 0;
    bool isCloud = false;
};

/// The song at `index`, noting in `msg` what it lacks; nothing without a
/// name or hash, which `msg` then says.
std::optional<DownloadSongParams> readDownloadSong(const Value& song, std::size_t index, std::string& msg) {
    DownloadSongParams read;
    // Name and hash are the only fields a song cannot do without. Whatever else is missing keeps
    // its default, and the song is still handled.
    if (!stringWithKey(song, "songName", &read.songName)) {
        msg = format("首歌曲songName参数错误", msg, index);
        return std::nullopt;
    }
    const auto hash = songHashWithKey(song, "hash");
    if (!hash) {
        msg = format("首歌曲hash参数错误", msg, index);
        return std::nullopt;
    }
    read.hash = *hash;
    stringWithKey(song, "ext", &read.ext);
    // From here on ext holds a value, and downloadRequestOf relies on that when it dereferences
    // it. "flac" stays, while a missing ext or one like "../x" becomes "mp3".
    if (!read.ext || !isExtName(*read.ext)) read.ext = "mp3";
    // The notes from here on replace msg, where the two refusals above append to it: a song
    // lacking both size and privilege leaves "privilege为空".
    if (!unsignedIntegerWithKey(song, "size", &read.size)) {
        msg = "size 为空";
        PLIMO_LOG_ERROR(kMusicCmdHandlerLogModule, "size is nil when download a song");
    }
    stringWithKey(song, "module", &read.module);
    if (!stringWithKey(song, "album_id", &read.albumID)) msg = "albumID 为空";
    stringWithKey(song, "album_audio_id", &read.albumAudioID);
    stringWithKey(song, "audio_id", &read.audioID);
    if (!stringWithKey(song, "quality", &read.quality)) {
        msg = "quality 为空";
        PLIMO_LOG_ERROR(kMusicCmdHandlerLogModule, "quality is nil when download a song");
    }
    if (!integerWithKey(song, "privilege", &read.privilege)) msg = "privilege为空";
    boolWithKey(song, "isCloud", &read.isCloud);
    return read;
}

SongDownloadRequest downloadRequestOf(const DownloadSongParams& song) {
    // A cloud song is identified by its album_audio_id, any other by its album_id. The choice goes
    // into both the authorisation and the request's last field, so the two agree.
    const auto album = song.isCloud ? song.albumAudioID : song.albumID;
    return {song.hash,
            song.songName.value_or(""),
            *song.ext,
            song.size,
            qualityTypeOf(song.isCloud, song.quality),
            ZQAuth(song.module.value_or(""), album, true, song.privilege),
            song.audioID.value_or(""),
            album.value_or("")};
}

}  // namespace

MusicCmdHandler::MusicCmdHandler(MusicCmdServices services, MainPageFunction mainPage)
    : cmdFunctions_{{MusicCmd::PlaySong, &MusicCmdHandler::_innerCmdPlaySong},
                    {MusicCmd::DownloadSongs, &MusicCmdHandler::_innerCmdDownloadSongs},
                    {MusicCmd::DownloadInfo, &MusicCmdHandler::_innerGetDownloadInfo},
                    {MusicCmd::LibrarySongs, &MusicCmdHandler::_innerAsyncGetItunesSongs},
                    {MusicCmd::Cloud, &MusicCmdHandler::_innerAsyncGetCloud},
                    {MusicCmd::DeleteFile, &MusicCmdHandler::_deleteFileByHandler},
                    {MusicCmd::LocalSongInfo, &MusicCmdHandler::_getLocalSongInfoWithHandler},
                    {MusicCmd::UploadToCloud, &MusicCmdHandler::uploadFilesToCloudWithHandler}},
      services_(std::move(services)),
      mainPage_(std::move(mainPage)) {}

std::optional<Value> MusicCmdHandler::handleCmd(std::int64_t, std::int64_t subCmd, const Value& params,
                                                const plat::ScriptReply& reply, ProgressCmdDelegate& sender) {
    return CmdHandlerTool::handlerWithDictionary(cmdFunctions_, *this, subCmd, params, reply, sender);
}

std::optional<Value> MusicCmdHandler::_innerCmdDownloadSongs(const Value& params, const plat::ScriptReply&,
                                                             ProgressCmdDelegate&) {
    // The level is checked first because serialising the parameters walks the whole song list.
    if (LogHelper::shouldLog(LogLevel::Info)) {
        PLIMO_LOG_INFO(kMusicCmdHandlerLogModule, "json:%s, callback:reply", plat::json::serialize(params).c_str());
    }
    std::optional<std::string> type;
    if (!stringWithKey(params, "type", &type)) return downloadReply(false, "type参数不正确", {});
    const Value songs = arrayWithKey(params, "songs");
    if (!songs.isArray()) return downloadReply(false, "歌曲列表为空", {});

    const auto& downloads = services_.downloads;
    // Counts the songs sent, not those that can be read: two songs, one of them without a hash,
    // still make this false.
    const bool single = songs.array().size() == 1;
    // Turns true with the first song acted on, so a partly readable list succeeds: if one of three
    // songs lacks a hash, the reply has status 1 and the other two are handled. An empty array
    // answers 0.
    bool status = false;
    std::string msg;
    plat::Array dataStatus;
    for (std::size_t i = 0; i < songs.array().size(); ++i) {
        const auto song = readDownloadSong(songs.array()[i], i, msg);
        if (!song) continue;
        if (type == "download" || type == "start") {
            downloads->startDownloadTask(downloadRequestOf(*song));
            // Only started downloads are listed; after a pause or delete dataStatus stays empty.
            dataStatus.push_back(Value{{"hash", song->hash}, {"path", ""}});
            status = true;
        } else if (type == "pause") {
            downloads->pauseDownloadTaskWithHash(song->hash, single);
            status = true;
        } else if (type == "delete") {
            downloads->deleteDownloadTaskWithHash(song->hash, single);
            status = true;
        } else {
            // The type is the same for the whole list, so the loop stops at the first readable
            // song. This message replaces any notes gathered so far.
            msg = "错误的type命令";
            break;
        }
    }
    return downloadReply(status, std::move(msg), std::move(dataStatus));
}

std::optional<Value> MusicCmdHandler::_innerGetDownloadInfo(const Value&, const plat::ScriptReply&,
                                                            ProgressCmdDelegate&) {
    plat::Array songs;
    // Kept on purpose: the hub keeps no records of this kind, so the list
    // stays empty, which is the reply the pages have always had.
    const Value records = AppNotifyCenter::shared().dataForKey("downloadSong", HubValueKind::DownloadRecord);
    // Anything but a dictionary counts as no records. The keys are dropped, and the page gets the
    // values alone.
    if (records.isDictionary()) {
        for (const auto& [key, record] : records.dictionary()) songs.push_back(record);
    }
    return Value{{"status", 1}, {"msg", ""}, {"songs", Value(std::move(songs))}};
}
