#pragma once

#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class CommonViewController;

/// A routing table indexed by command number, holding the handler class of
/// each of the four routes.
template <std::size_t N, class Cmd>
constexpr std::array<std::string_view, N> commandRoutes(
    const std::array<std::pair<Cmd, std::string_view>, 4>& entries) {
    std::array<std::string_view, N> table{};
    for (const auto& [cmd, handlerClass] : entries) table[static_cast<std::size_t>(commandNumber(cmd))] = handlerClass;
    return table;
}

/// Carries commands between the pages and the native handlers: a page
/// command to the handler its number names, and a native command through
/// its handler's gate to the page of a registered view controller.
///
/// Thread contract: main thread only, except `progressWebCmd`, which moves
/// itself to the main queue when called on another thread.
class CmdChainManager {
public:
    using Chain = std::map<std::string, std::shared_ptr<ZQBaseCmdHandler>, std::less<>>;
    using WebChain = std::map<std::string, std::shared_ptr<ZQBaseWebCmdHandler>, std::less<>>;

    /// Handler class by page-command number; empty entries route nowhere.
    static constexpr std::array<std::string_view, 16> kCmdRoutes = commandRoutes<16, PageCmd>({{
        {PageCmd::Common, "CommonCmdHandler"},
        {PageCmd::PlayControl, "PlayControlCmdHandler"},
        {PageCmd::Music, "MusicCmdHandler"},
        {PageCmd::MV, "MVCmdHandler"},
    }});
    /// Handler class by native-to-page command number; actions share the
    /// common handler.
    static constexpr std::array<std::string_view, 25> kWebCmdRoutes = commandRoutes<25, WebCmd>({{
        {WebCmd::Common, "CommonWebCmdHandler"},
        {WebCmd::Play, "PlayWebCmdHandler"},
        {WebCmd::Music, "MusicWebHandler"},
        {WebCmd::Action, "CommonWebCmdHandler"},
    }});

    static CmdChainManager& shared();

    const Chain& chain() const { return chain_; }
    const WebChain& webChain() const { return webChain_; }

    /// Files the handler under its class name, replacing one of the same class.
    void addCmdHandler(const std::shared_ptr<ZQBaseCmdHandler>& handler);
    void removeCmdHandler(const std::shared_ptr<ZQBaseCmdHandler>& handler);
    void addWebCmdHandler(const std::shared_ptr<ZQBaseWebCmdHandler>& handler);
    void removeWebCmdHandler(const std::shared_ptr<ZQBaseWebCmdHandler>& handler);

    /// The reply to send at once, or nothing. The handler gets a reply that
    /// answers at most once and always on the main thread.
    std::optional<plat::Value> progressCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                           const plat::ScriptReply& reply, ProgressCmdDelegate& sender);
    /// Sends {"cmd", "subCmd", "data"} to the page of the controller under
    /// `callName` when the handler lets the data through. On the main thread
    /// the page has it before this returns.
    void progressWebCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data, const std::string& callName);

private:
    CmdChainManager() = default;
    /// The view controller the window registry holds under `callName`.
    static std::shared_ptr<CommonViewController> _innerGetDelegate(std::string_view callName);

    Chain chain_;
    WebChain webChain_;
};
