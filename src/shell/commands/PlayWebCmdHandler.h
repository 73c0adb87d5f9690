#pragma once

#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <cstdint>
#include <string>

/// The gate of native-to-page command 22, and the senders that ask the
/// page, which owns the play list, to act on a native play control (22/4),
/// to play local files (22/6) or to carry out an action (24/1).
///
/// Thread contract: the instance on the main thread; the senders on any
/// thread (the chain moves them to the main thread).
class PlayWebCmdHandler : public ZQBaseWebCmdHandler {
public:
    static constexpr const char* kClassName = "PlayWebCmdHandler";
    static constexpr const char* kLogModule = "PlayWebCmdHandlerTag";
    static constexpr const char* kFullScreenDidExit = "ZQNotificationFullScreenDidExit";

    PlayWebCmdHandler();
    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleWebCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data,
                                            const std::string& callName) override;

    static void play();
    static void pause();
    static void playPre();
    static void playNext();
    static void like();
    static void playMode(std::int64_t mode);
    static void download();
    static void maxSizeCache(std::uint64_t size);
    static void deleted();
    /// 22/6 {source: "drag" for a non-zero open type, else "rightKey"; songs}.
    static void playLocalFiles(const plat::Value& songs, std::int64_t openType);
    /// 24/1 {type[, data]}, after taking the main window out of full screen.
    static void notifyToDo(std::uint64_t type, const plat::Value& data = {});

private:
    std::optional<plat::Value> _innerTranslateSend(const plat::Value& data);

    const CmdHandlerTool::WebCmdFunctions<PlayWebCmdHandler, PlayWebCmd> webCmdFunctions_;
};
