#pragma once

#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

/// The gate of native-to-page command 23 (download and upload news, sent by
/// the page forwarder).
///
/// Thread contract: main thread only.
class MusicWebHandler : public ZQBaseWebCmdHandler {
public:
    static constexpr const char* kClassName = "MusicWebHandler";

    MusicWebHandler();
    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleWebCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data,
                                            const std::string& callName) override;

private:
    std::optional<plat::Value> _innerSend(const plat::Value& data);

    const CmdHandlerTool::WebCmdFunctions<MusicWebHandler, MusicWebCmd> webCmdFunctions_;
};
