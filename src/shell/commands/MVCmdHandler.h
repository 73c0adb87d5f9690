#pragma once

#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/MVVideoController.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <cstdint>

/// Page command 14: 1 plays a music video in the video window, in the
/// user's preferred quality ("Mv"/"PriorityPlayMv") among the qualities the
/// page offers with a hash. A quality with a "path" is the user's own video
/// file, which a page may name (`pageAccessibleFile`). Replies are
/// {status: 1 or 0, msg}.
///
/// Thread contract: main thread only.
class MVCmdHandler : public ZQBaseCmdHandler {
public:
    static constexpr const char* kClassName = "MVCmdHandler";

    explicit MVCmdHandler(MVGetController getController);
    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                         const plat::ScriptReply& reply, ProgressCmdDelegate& sender) override;

private:
    std::optional<plat::Value> _innerCmdPlayMV(const plat::Value& params, const plat::ScriptReply& reply,
                                               ProgressCmdDelegate& sender);

    const CmdHandlerTool::CmdFunctions<MVCmdHandler, MVCmd> cmdFunctions_;
    const MVGetController getController_;
};
