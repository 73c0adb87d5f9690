#pragma once

#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <cstdint>

/// Page command 11, the common services a page asks of the client. Built so
/// far: 9 an HTTP request through the native requester, 10 identity values
/// and request signatures, 12 statistics records, 13 MD5 or RSA of page
/// data, 20 a page log line, 21 a performance record.
///
/// While a handler lives, the click completions of the common views wait in
/// the `WebCallBackStack` it filed in `CmdDataStack`.
///
/// Thread contract: main thread only; 9 answers later, through the reply.
class CommonCmdHandler : public ZQBaseCmdHandler {
public:
    static constexpr const char* kClassName = "CommonCmdHandler";
    static constexpr const char* kLogModule = "CommonCmdHandlerLog";

    CommonCmdHandler();
    ~CommonCmdHandler() override;
    CommonCmdHandler(const CommonCmdHandler&) = delete;
    CommonCmdHandler& operator=(const CommonCmdHandler&) = delete;

    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                         const plat::ScriptReply& reply, WebViewController& sender) override;

private:
    static CmdHandlerTool::CmdFunctions<CommonCmdHandler> makeCmdFunctions();

    // Requests, signatures and reports (CommonCmdHandlerRequests.cpp).
    std::optional<plat::Value> _innerAJAX(const plat::Value& params, const plat::ScriptReply& reply,
                                          WebViewController& sender);
    std::optional<plat::Value> _innerTerminalConfig(const plat::Value& params, const plat::ScriptReply& reply,
                                                    WebViewController& sender);
    std::optional<plat::Value> _innerStatistics(const plat::Value& params, const plat::ScriptReply& reply,
                                                WebViewController& sender);
    std::optional<plat::Value> _innerEncryption(const plat::Value& params, const plat::ScriptReply& reply,
                                                WebViewController& sender);
    std::optional<plat::Value> _innerLog(const plat::Value& params, const plat::ScriptReply& reply,
                                         WebViewController& sender);
    std::optional<plat::Value> _innerAPM(const plat::Value& params, const plat::ScriptReply& reply,
                                         WebViewController& sender);

    const CmdHandlerTool::CmdFunctions<CommonCmdHandler> cmdFunctions_;
};
