#include "shell/commands/MusicCmdHandler.h"

#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/value/Json.h"
#include "shell/commands/MusicCmdParams.h"

namespace {

using plat::Value;

constexpr const char* kMusicCmdHandlerLogModule = "MusicCmdHandlerTag";

Value downloadReply(bool status, std::string msg, plat::Array dataStatus) {
    return Value{{"status", status ? 1 : 0}, {"msg", std::move(msg)}, {"dataStatus", Value(std::move(dataStatus))}};
}

std::string format(const char* pattern, const std::string& running, std::size_t index) {
    return running + "|第" + std::to_string(index) + pattern;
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
    if (LogHelper::shouldLog(LogLevel::Info)) {
        PLIMO_LOG_INFO(kMusicCmdHandlerLogModule, "json:%s, callback:reply", plat::json::serialize(params).c_str());
    }
    std::optional<std::string> type;
    if (!stringWithKey(params, "type", &type)) return downloadReply(false, "type参数不正确", {});
    const Value songs = arrayWithKey(params, "songs");
    if (!songs.isArray()) return downloadReply(false, "歌曲列表为空", {});

    const auto& downloads = services_.downloads;
    const bool single = songs.array().size() == 1;
    bool status = false;
    std::string msg;
    plat::Array dataStatus;
    for (std::size_t i = 0; i < songs.array().size(); ++i) {
        const Value& song = songs.array()[i];
        std::optional<std::string> songName;
        if (!stringWithKey(song, "songName", &songName)) {
            msg = format("首歌曲songName参数错误", msg, i);
            continue;
        }
        const auto hash = songHashWithKey(song, "hash");
        if (!hash) {
            msg = format("首歌曲hash参数错误", msg, i);
            continue;
        }
        std::optional<std::string> ext;
        stringWithKey(song, "ext", &ext);
        if (!ext || !isExtName(*ext)) ext = "mp3";
        std::uint64_t size = 0;
        if (!unsignedIntegerWithKey(song, "size", &size)) {
            msg = "size 为空";
            PLIMO_LOG_ERROR(kMusicCmdHandlerLogModule, "size is nil when download a song");
        }
        std::optional<std::string> module;
        stringWithKey(song, "module", &module);
        std::optional<std::string> albumID;
        if (!stringWithKey(song, "album_id", &albumID)) msg = "albumID 为空";
        std::optional<std::string> albumAudioID;
        stringWithKey(song, "album_audio_id", &albumAudioID);
        std::optional<std::string> audioID;
        stringWithKey(song, "audio_id", &audioID);
        std::optional<std::string> quality;
        if (!stringWithKey(song, "quality", &quality)) {
            msg = "quality 为空";
            PLIMO_LOG_ERROR(kMusicCmdHandlerLogModule, "quality is nil when download a song");
        }
        std::int64_t privilege = 0;
        if (!integerWithKey(song, "privilege", &privilege)) msg = "privilege为空";
        bool isCloud = false;
        boolWithKey(song, "isCloud", &isCloud);

        if (type == "download" || type == "start") {
            const auto album = isCloud ? albumAudioID : albumID;
            downloads->startDownloadTask({*hash, songName.value_or(""), *ext, size, qualityTypeOf(isCloud, quality),
                                          ZQAuth(module.value_or(""), album, true, privilege), audioID.value_or(""),
                                          album.value_or("")});
            dataStatus.push_back(Value{{"hash", *hash}, {"path", ""}});
            status = true;
        } else if (type == "pause") {
            downloads->pauseDownloadTaskWithHash(*hash, single);
            status = true;
        } else if (type == "delete") {
            downloads->deleteDownloadTaskWithHash(*hash, single);
            status = true;
        } else {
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
    if (records.isDictionary()) {
        for (const auto& [key, record] : records.dictionary()) songs.push_back(record);
    }
    return Value{{"status", 1}, {"msg", ""}, {"songs", Value(std::move(songs))}};
}
