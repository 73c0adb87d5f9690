#pragma once

#include "shell/commands/CmdChainManager.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <functional>
#include <memory>
#include <string>

namespace test {

/// A page-command handler filed in the shared chain under a class name of
/// the routing table, for as long as it lives; `handle` answers for it.
class RecordingCmdHandler : public ZQBaseCmdHandler, public std::enable_shared_from_this<RecordingCmdHandler> {
public:
    using Handle =
        std::function<std::optional<plat::Value>(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                                 const plat::ScriptReply& reply, ProgressCmdDelegate& sender)>;

    static std::shared_ptr<RecordingCmdHandler> filed(std::string name, Handle handle) {
        auto handler = std::make_shared<RecordingCmdHandler>(std::move(name), std::move(handle));
        CmdChainManager::shared().addCmdHandler(handler);
        return handler;
    }
    RecordingCmdHandler(std::string name, Handle handle) : name_(std::move(name)), handle_(std::move(handle)) {}
    /// Takes this handler out of the chain, when it is still the one filed.
    void unfile() {
        const auto& chain = CmdChainManager::shared().chain();
        if (const auto it = chain.find(name_); it != chain.end() && it->second.get() == this) {
            CmdChainManager::shared().removeCmdHandler(shared_from_this());
        }
    }

    std::string_view className() const override { return name_; }
    std::optional<plat::Value> handleCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                         const plat::ScriptReply& reply, ProgressCmdDelegate& sender) override {
        return handle_(cmd, subCmd, params, reply, sender);
    }

private:
    const std::string name_;
    const Handle handle_;
};

}  // namespace test
