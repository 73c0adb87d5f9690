#pragma once

#include "platform/value/Value.h"
#include "platform/web/WebView.h"

#include <cstdint>
#include <map>
#include <optional>

class ProgressCmdDelegate;

/// The lookup of a handler's method by sub-command, from the number that
/// came with the message.
class CmdHandlerTool {
public:
    /// A page-command method: (params, reply, sender) → the reply to send at once, or nothing.
    template <class Handler>
    using CmdFunction = std::optional<plat::Value> (Handler::*)(const plat::Value&, const plat::ScriptReply&,
                                                                ProgressCmdDelegate&);
    template <class Handler, class SubCmd>
    using CmdFunctions = std::map<SubCmd, CmdFunction<Handler>>;
    /// A native-to-page method: (data) → the data to send, or nothing.
    template <class Handler>
    using WebCmdFunction = std::optional<plat::Value> (Handler::*)(const plat::Value&);
    template <class Handler, class SubCmd>
    using WebCmdFunctions = std::map<SubCmd, WebCmdFunction<Handler>>;

    /// What the method under `subCmd` returned; nothing when there is none.
    template <class Handler, class SubCmd>
    static std::optional<plat::Value> handlerWithDictionary(const CmdFunctions<Handler, SubCmd>& table,
                                                            Handler& handler, std::int64_t subCmd,
                                                            const plat::Value& params, const plat::ScriptReply& reply,
                                                            ProgressCmdDelegate& sender) {
        const auto it = table.find(static_cast<SubCmd>(subCmd));
        if (it == table.end()) return std::nullopt;
        return (handler.*(it->second))(params, reply, sender);
    }

    template <class Handler, class SubCmd>
    static std::optional<plat::Value> handlerWithDictionary(const WebCmdFunctions<Handler, SubCmd>& table,
                                                            Handler& handler, std::int64_t subCmd,
                                                            const plat::Value& data) {
        const auto it = table.find(static_cast<SubCmd>(subCmd));
        if (it == table.end()) return std::nullopt;
        return (handler.*(it->second))(data);
    }
};
