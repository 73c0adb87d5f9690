/*
 * Routes a sub-command of the common page command to the member function that carries it out. The
 * table from sub-command to function is built once per handler, and handleCmd looks the number up
 * in it and returns what the function returned. The handler's lifetime also brackets that of the
 * click-completion stack in the shared CmdDataStack: the constructor pushes it and the destructor
 * pops it.
 */
#include "shell/commands/CommonCmdHandler.h"

#include "foundation/guarded/GuardedText.h"
#include "foundation/reactions/CmdDataStack.h"
#include "shell/commands/WebCallBackObject.h"

// The members are const, so they are set here for good. The stack is pushed only after them: if
// one of them threw, no destructor would run to pop it.
CommonCmdHandler::CommonCmdHandler(MainPageFunction mainPage, plat::UrlRequest::ConnectFilter requestDestinations)
    : cmdFunctions_(makeCmdFunctions()),
      associatingNames_(fileNameToDictionary(kAllViewName)),
      mainPage_(std::move(mainPage)),
      requestDestinations_(std::move(requestDestinations)) {
    CmdDataStack::shared().pushStackObject(WebCallBackStack::kKey, std::make_shared<WebCallBackStack>());
}

// Pops by the key the constructor pushed under. Copying is deleted in the class, since a copy
// would pop without having pushed.
CommonCmdHandler::~CommonCmdHandler() { CmdDataStack::shared().popStackObject(WebCallBackStack::kKey); }

// Static because it runs while the first member is being initialised and needs only member
// addresses, not a finished object. A method without a row here cannot be reached by number.
CmdHandlerTool::CmdFunctions<CommonCmdHandler, CommonCmd> CommonCmdHandler::makeCmdFunctions() {
    return {
        {CommonCmd::Ajax, &CommonCmdHandler::_innerAJAX},
        {CommonCmd::TerminalConfig, &CommonCmdHandler::_innerTerminalConfig},
        {CommonCmd::Statistics, &CommonCmdHandler::_innerStatistics},
        {CommonCmd::Encryption, &CommonCmdHandler::_innerEncryption},
        {CommonCmd::Log, &CommonCmdHandler::_innerLog},
        {CommonCmd::Performance, &CommonCmdHandler::_innerAPM},
        // Windows, views and menus; closing has no row, it is reached through ShowView.
        {CommonCmd::ShowView, &CommonCmdHandler::_innerShowView},
        {CommonCmd::SendMessageToWeb, &CommonCmdHandler::_innerSendMessageToWeb},
        {CommonCmd::PopupMenu, &CommonCmdHandler::_innerPopupMenu},
        {CommonCmd::SetViewRect, &CommonCmdHandler::_innerSetViewRect},
        {CommonCmd::WebViewClick, &CommonCmdHandler::_innerWebViewClickNotify},
        {CommonCmd::WebViewStatus, &CommonCmdHandler::_innerWebViewStatusNotify},
        // Files, system services, settings, hot keys and the user.
        {CommonCmd::Config, &CommonCmdHandler::_innerConfig},
        {CommonCmd::Finder, &CommonCmdHandler::_innerFinder},
        {CommonCmd::Browser, &CommonCmdHandler::_innerBrowser},
        {CommonCmd::UserInfo, &CommonCmdHandler::_innerUserInfo},
        {CommonCmd::CacheSize, &CommonCmdHandler::_innerCacheSize},
        {CommonCmd::ListenFile, &CommonCmdHandler::_innerListenFile},
        {CommonCmd::FileReadable, &CommonCmdHandler::_innerFileReadable},
        {CommonCmd::WebStorage, &CommonCmdHandler::_innerWebStorage},
        {CommonCmd::SongPath, &CommonCmdHandler::_innerSongPath},
        {CommonCmd::HotKey, &CommonCmdHandler::_innerHotKey},
        {CommonCmd::PreventSleep, &CommonCmdHandler::_innerPreventSleep},
        {CommonCmd::SelectFile, &CommonCmdHandler::_innerSelectFile},
    };
}

// The command number is ignored, as the lookup needs only the sub-command. An empty result has two
// meanings: no row matched, or the method answers later through `reply`, as the cache size does.
std::optional<plat::Value> CommonCmdHandler::handleCmd(std::int64_t, std::int64_t subCmd, const plat::Value& params,
                                                       const plat::ScriptReply& reply, ProgressCmdDelegate& sender) {
    return CmdHandlerTool::handlerWithDictionary(cmdFunctions_, *this, subCmd, params, reply, sender);
}
