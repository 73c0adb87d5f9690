#include "shell/commands/CmdChainManager.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

#include <atomic>

namespace {

template <std::size_t N>
std::string_view routeOf(const std::array<std::string_view, N>& routes, std::int64_t cmd) {
    if (cmd < 0 || static_cast<std::uint64_t>(cmd) >= N) return {};
    return routes[static_cast<std::size_t>(cmd)];
}

/// The page's reply as a handler gets it. The page's own reply function is
/// called and released on the main thread only, since it holds the web
/// view's objects.
struct PendingReply {
    explicit PendingReply(plat::ScriptReply page) : reply(std::move(page)) {}
    std::atomic<bool> answered{false};
    plat::ScriptReply reply;

    static void deliver(const std::shared_ptr<PendingReply>& pending, const plat::Value& value) {
        const auto reply = std::move(pending->reply);
        pending->reply = nullptr;
        if (reply) reply(value);
    }
};

/// A reply that answers once, on the main thread, however often and
/// wherever the handler calls it.
plat::ScriptReply onceOnMain(const std::shared_ptr<PendingReply>& pending) {
    return [pending](const plat::Value& value) {
        if (pending->answered.exchange(true)) return;
        if (plat::RunLoop::isMainThread()) {
            PendingReply::deliver(pending, value);
        } else {
            plat::DispatchQueue::main()->async([pending, value] { PendingReply::deliver(pending, value); });
        }
    };
}

}  // namespace

CmdChainManager& CmdChainManager::shared() {
    static auto* const manager = new CmdChainManager();
    return *manager;
}

void CmdChainManager::addCmdHandler(const std::shared_ptr<ZQBaseCmdHandler>& handler) {
    if (handler) chain_.insert_or_assign(std::string(handler->className()), handler);
}

void CmdChainManager::removeCmdHandler(const std::shared_ptr<ZQBaseCmdHandler>& handler) {
    if (!handler) return;
    if (const auto it = chain_.find(handler->className()); it != chain_.end()) chain_.erase(it);
}

void CmdChainManager::addWebCmdHandler(const std::shared_ptr<ZQBaseWebCmdHandler>& handler) {
    if (handler) webChain_.insert_or_assign(std::string(handler->className()), handler);
}

void CmdChainManager::removeWebCmdHandler(const std::shared_ptr<ZQBaseWebCmdHandler>& handler) {
    if (!handler) return;
    if (const auto it = webChain_.find(handler->className()); it != webChain_.end()) webChain_.erase(it);
}

std::optional<plat::Value> CmdChainManager::progressCmd(std::int64_t cmd, std::int64_t subCmd,
                                                        const plat::Value& params, const plat::ScriptReply& reply,
                                                        ProgressCmdDelegate& sender) {
    const std::string_view handlerClass = routeOf(kCmdRoutes, cmd);
    if (handlerClass.empty()) return std::nullopt;
    const auto it = chain_.find(handlerClass);
    if (it == chain_.end()) return std::nullopt;
    // The handler may be dropped from the chain while its method runs.
    const auto handler = it->second;
    const auto pending = std::make_shared<PendingReply>(reply);
    auto answer = handler->handleCmd(cmd, subCmd, params, onceOnMain(pending), sender);
    // A method that already answered through the reply gets no second one.
    if (answer && pending->answered.exchange(true)) return std::nullopt;
    if (answer) pending->reply = nullptr;
    return answer;
}

void CmdChainManager::progressWebCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data,
                                     const std::string& callName) {
    if (!plat::RunLoop::isMainThread()) {
        // The chains, the registry and the web views belong to the main thread.
        plat::DispatchQueue::main()->async(
            [cmd, subCmd, data, callName] { shared().progressWebCmd(cmd, subCmd, data, callName); });
        return;
    }
    const auto delegate = _innerGetDelegate(callName);
    const std::string_view handlerClass = routeOf(kWebCmdRoutes, cmd);
    if (handlerClass.empty()) return;
    const auto it = webChain_.find(handlerClass);
    if (it == webChain_.end()) return;
    const auto handler = it->second;
    auto result = handler->handleWebCmd(cmd, subCmd, data, callName);
    if (!result || !delegate) return;
    delegate->executeCommand(plat::Value{{"cmd", cmd}, {"subCmd", subCmd}, {"data", std::move(*result)}});
}

std::shared_ptr<CommonViewController> CmdChainManager::_innerGetDelegate(std::string_view callName) {
    return WindowManager::shared().getViewController(callName);
}
