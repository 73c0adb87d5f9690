#pragma once

#include "platform/value/Value.h"
#include "platform/web/WebView.h"

#include <cstdint>
#include <optional>
#include <string_view>

class ProgressCmdDelegate;

/// A page-to-native handler: it serves one command number's sub-commands.
/// Concrete handlers register with `plat::ClassRegistry<ZQBaseCmdHandler>`
/// under their class name, the name the command chain files them by.
///
/// Thread contract: main thread only.
class ZQBaseCmdHandler {
public:
    virtual ~ZQBaseCmdHandler() = default;
    /// The name the chain files this handler under.
    virtual std::string_view className() const = 0;
    /// The reply to send at once, or nothing: the handler keeps `reply` and
    /// answers later, or the command is not answered at all.
    virtual std::optional<plat::Value> handleCmd(std::int64_t /*cmd*/, std::int64_t /*subCmd*/,
                                                 const plat::Value& /*params*/, const plat::ScriptReply& /*reply*/,
                                                 ProgressCmdDelegate& /*sender*/) {
        return std::nullopt;
    }
};

/// A native-to-page handler: the gate of one or two command numbers. It
/// gives back the data to send for the sub-commands it lets through.
/// Concrete handlers register with `plat::ClassRegistry<ZQBaseWebCmdHandler>`.
///
/// Thread contract: main thread only.
class ZQBaseWebCmdHandler {
public:
    virtual ~ZQBaseWebCmdHandler() = default;
    virtual std::string_view className() const = 0;
    /// The data to send, or nothing to send nothing.
    virtual std::optional<plat::Value> handleWebCmd(std::int64_t /*cmd*/, std::int64_t /*subCmd*/,
                                                    const plat::Value& /*data*/, const std::string& /*callName*/) {
        return std::nullopt;
    }
};
