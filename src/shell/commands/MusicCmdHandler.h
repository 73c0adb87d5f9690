#pragma once

#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/CommonCmdServices.h"
#include "shell/commands/MusicCmdServices.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <cstdint>

/// Page command 13, everything a page asks about songs: 1 play one song,
/// 2 start, pause or delete downloads, 3 the finished downloads, 4 one page
/// of the music-library tracks, 5 a request to the cloud-playlist service,
/// 6 delete a file or the caches, 8 the content hashes of local files, 9
/// start or stop cloud uploads. Replies are {status: 1 or 0, msg, …}; 5
/// answers later through the kept reply, 4 and 8 call a page function of the
/// main form later.
///
/// Page texts are outside input: a "hash" that is not 1 to 64 hexadecimal
/// digits and an "ext" that is not 1 to 10 letters or digits count as
/// missing, and 6 removes nothing outside the music and cache folders.
///
/// Thread contract: main thread only. Hashes, library pages and uploads are
/// worked on other queues; their results reach the page on the main queue.
class MusicCmdHandler : public ZQBaseCmdHandler {
public:
    static constexpr const char* kClassName = "MusicCmdHandler";

    /// `mainPage` hears the answers of 4 and 8.
    MusicCmdHandler(MusicCmdServices services, MainPageFunction mainPage);
    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                         const plat::ScriptReply& reply, ProgressCmdDelegate& sender) override;

private:
    std::optional<plat::Value> _innerCmdPlaySong(const plat::Value& params, const plat::ScriptReply& reply,
                                                 ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerCmdDownloadSongs(const plat::Value& params, const plat::ScriptReply& reply,
                                                      ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerGetDownloadInfo(const plat::Value& params, const plat::ScriptReply& reply,
                                                     ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerAsyncGetItunesSongs(const plat::Value& params, const plat::ScriptReply& reply,
                                                         ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerAsyncGetCloud(const plat::Value& params, const plat::ScriptReply& reply,
                                                   ProgressCmdDelegate& sender);
    std::optional<plat::Value> _deleteFileByHandler(const plat::Value& params, const plat::ScriptReply& reply,
                                                    ProgressCmdDelegate& sender);
    std::optional<plat::Value> _getLocalSongInfoWithHandler(const plat::Value& params, const plat::ScriptReply& reply,
                                                            ProgressCmdDelegate& sender);
    std::optional<plat::Value> uploadFilesToCloudWithHandler(const plat::Value& params, const plat::ScriptReply& reply,
                                                             ProgressCmdDelegate& sender);

    const CmdHandlerTool::CmdFunctions<MusicCmdHandler, MusicCmd> cmdFunctions_;
    const MusicCmdServices services_;
    const MainPageFunction mainPage_;
};
