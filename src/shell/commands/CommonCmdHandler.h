#pragma once

#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/CommonCmdServices.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <cstdint>
#include <string>

struct PageWindowOptions;

/// Page command 11, the common services a page asks of the client. Built so
/// far: 9 an HTTP request through the native requester, 10 identity values
/// and request signatures, 12 statistics records, 13 MD5 or RSA of page
/// data, 20 a page log line, 21 a performance record. Windows and menus:
/// 1 shows or closes a window or view by name, 4 messages another page,
/// 5 pops up a menu, 6 places views and page regions, 15 reports a click in
/// a common view and 16 the page's view states. The file and settings rows
/// let a page open folders and addresses, measure and watch
/// files, find song paths, pick files, and reach the settings, hot keys,
/// its own records and the signed-in user.
///
/// While a handler lives, the click completions of the common views wait in
/// the `WebCallBackStack` it filed in `CmdDataStack`.
///
/// Thread contract: main thread only; 9, 14 and 25 answer later, through
/// the reply or the main page.
class CommonCmdHandler : public ZQBaseCmdHandler {
public:
    static constexpr const char* kClassName = "CommonCmdHandler";
    static constexpr const char* kLogModule = "CommonCmdHandlerLog";
    /// The bundle property list of page names to native names; the pages'
    /// forwarders read it the other way round.
    static constexpr const char* kAllViewName = "AllViewName";

    /// `mainPage` hears the songs picked in the file panel; the pages' HTTP
    /// requests connect only where `requestDestinations` allows.
    CommonCmdHandler(MainPageFunction mainPage, plat::UrlRequest::ConnectFilter requestDestinations);
    ~CommonCmdHandler() override;
    CommonCmdHandler(const CommonCmdHandler&) = delete;
    CommonCmdHandler& operator=(const CommonCmdHandler&) = delete;

    /// A hot-key section in stored form, every [virtual key, mask] pair
    /// turned into the page's [key code, bits]; anything else is copied.
    static plat::Value changeVirtualKeyToKeyCode(const plat::Value& section);

    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& params,
                                         const plat::ScriptReply& reply, ProgressCmdDelegate& sender) override;

private:
    static CmdHandlerTool::CmdFunctions<CommonCmdHandler, CommonCmd> makeCmdFunctions();

    // Requests, signatures and reports (CommonCmdHandlerRequests.cpp).
    std::optional<plat::Value> _innerAJAX(const plat::Value& params, const plat::ScriptReply& reply,
                                          ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerTerminalConfig(const plat::Value& params, const plat::ScriptReply& reply,
                                                    ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerStatistics(const plat::Value& params, const plat::ScriptReply& reply,
                                                ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerEncryption(const plat::Value& params, const plat::ScriptReply& reply,
                                                ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerLog(const plat::Value& params, const plat::ScriptReply& reply,
                                         ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerAPM(const plat::Value& params, const plat::ScriptReply& reply,
                                         ProgressCmdDelegate& sender);

    // Windows, views and menus (CommonCmdHandlerWindows.cpp, CommonCmdHandlerMenus.cpp).
    std::optional<plat::Value> _innerShowView(const plat::Value& params, const plat::ScriptReply& reply,
                                              ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerCloseView(const plat::Value& params, const plat::ScriptReply& reply,
                                               ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerSendMessageToWeb(const plat::Value& params, const plat::ScriptReply& reply,
                                                      ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerPopupMenu(const plat::Value& params, const plat::ScriptReply& reply,
                                               ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerSetViewRect(const plat::Value& params, const plat::ScriptReply& reply,
                                                 ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerWebViewClickNotify(const plat::Value& params, const plat::ScriptReply& reply,
                                                        ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerWebViewStatusNotify(const plat::Value& params, const plat::ScriptReply& reply,
                                                         ProgressCmdDelegate& sender);
    /// The native name the association table gives `name`, else `name`.
    std::string associatedName(const std::string& name) const;
    /// How a page asks its window or view to be shown: `options` of command 1.
    PageWindowOptions showOptionsOf(const plat::Value& options) const;
    // Files and system services (CommonCmdHandlerFiles.cpp).
    std::optional<plat::Value> _innerFinder(const plat::Value& params, const plat::ScriptReply& reply,
                                            ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerBrowser(const plat::Value& params, const plat::ScriptReply& reply,
                                             ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerCacheSize(const plat::Value& params, const plat::ScriptReply& reply,
                                               ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerListenFile(const plat::Value& params, const plat::ScriptReply& reply,
                                                ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerFileReadable(const plat::Value& params, const plat::ScriptReply& reply,
                                                  ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerSongPath(const plat::Value& params, const plat::ScriptReply& reply,
                                              ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerPreventSleep(const plat::Value& params, const plat::ScriptReply& reply,
                                                  ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerSelectFile(const plat::Value& params, const plat::ScriptReply& reply,
                                                ProgressCmdDelegate& sender);
    // Settings, hot keys and the user (CommonCmdHandlerSettings.cpp).
    std::optional<plat::Value> _innerConfig(const plat::Value& params, const plat::ScriptReply& reply,
                                            ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerUserInfo(const plat::Value& params, const plat::ScriptReply& reply,
                                              ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerWebStorage(const plat::Value& params, const plat::ScriptReply& reply,
                                                ProgressCmdDelegate& sender);
    std::optional<plat::Value> _innerHotKey(const plat::Value& params, const plat::ScriptReply& reply,
                                            ProgressCmdDelegate& sender);

    const CmdHandlerTool::CmdFunctions<CommonCmdHandler, CommonCmd> cmdFunctions_;
    /// Page names of windows and views to native names, from "AllViewName";
    /// absent when the resource is missing.
    const plat::Value associatingNames_;
    const MainPageFunction mainPage_;
    const plat::UrlRequest::ConnectFilter requestDestinations_;
};
