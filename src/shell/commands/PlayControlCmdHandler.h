#pragma once

#include "shell/commands/AudioPlayerControls.h"
#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <cstdint>
#include <memory>

/// Page command 12, acting on what plays: 1 play, pause or stop, 2 volume,
/// 3 seek, 4 the page's knowledge of the current song, 5 an audio effect,
/// 6 the guess-you-like state. Replies are {status: 1 or 0, msg}; a bad or
/// missing parameter changes nothing, except in 4, which takes what is there.
///
/// Page numbers are outside input: a volume or position that is not a
/// finite number, and an effect tag outside the 32-bit range, count as
/// missing; a volume is kept within 0 to 100.
///
/// Thread contract: main thread only; play, pause and stop reach the player
/// on the audio-player queue, after the reply.
class PlayControlCmdHandler : public ZQBaseCmdHandler {
public:
    static constexpr const char* kClassName = "PlayControlCmdHandler";

    explicit PlayControlCmdHandler(std::shared_ptr<AudioPlayerControls> player);
    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                         const plat::ScriptReply& reply, ProgressCmdDelegate& sender) override;

private:
    std::optional<plat::Value> _innerCmdSetPlayState(const plat::Value& params, const plat::ScriptReply& reply,
                                                     ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerCmdSetVolume(const plat::Value& params, const plat::ScriptReply& reply,
                                                  ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerCmdSeek(const plat::Value& params, const plat::ScriptReply& reply,
                                             ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerCmdSetSongStatus(const plat::Value& params, const plat::ScriptReply& reply,
                                                      ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerCmdSetSoundEffect(const plat::Value& params, const plat::ScriptReply& reply,
                                                       ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerGuessStatus(const plat::Value& params, const plat::ScriptReply& reply,
                                                 ProgressCmdDelegate& sender);

    const CmdHandlerTool::CmdFunctions<PlayControlCmdHandler, PlayControlCmd> cmdPlayFunctions_;
    const std::shared_ptr<AudioPlayerControls> player_;
};
