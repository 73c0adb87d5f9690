#include "shell/commands/CommonCmdHandler.h"

#include "foundation/guarded/GuardedText.h"
#include "foundation/reactions/CmdDataStack.h"
#include "shell/commands/WebCallBackObject.h"

CommonCmdHandler::CommonCmdHandler(MainPageFunction mainPage)
    : cmdFunctions_(makeCmdFunctions()),
      associatingNames_(fileNameToDictionary(kAllViewName)),
      mainPage_(std::move(mainPage)) {
    CmdDataStack::shareManager().pushStackObject(WebCallBackStack::kKey, std::make_shared<WebCallBackStack>());
}

CommonCmdHandler::~CommonCmdHandler() { CmdDataStack::shareManager().popStackObject(WebCallBackStack::kKey); }

CmdHandlerTool::CmdFunctions<CommonCmdHandler> CommonCmdHandler::makeCmdFunctions() {
    return {
        {9, &CommonCmdHandler::_innerAJAX},         {10, &CommonCmdHandler::_innerTerminalConfig},
        {12, &CommonCmdHandler::_innerStatistics},  {13, &CommonCmdHandler::_innerEncryption},
        {20, &CommonCmdHandler::_innerLog},         {21, &CommonCmdHandler::_innerAPM},
        // Windows, views and menus; closing has no row, it is reached through 1.
        {1, &CommonCmdHandler::_innerShowView},
        {4, &CommonCmdHandler::_innerSendMessageToWeb},
        {5, &CommonCmdHandler::_innerPopupMenu},
        {6, &CommonCmdHandler::_innerSetViewRect},
        {15, &CommonCmdHandler::_innerWebViewClickNotify},
        {16, &CommonCmdHandler::_innerWebViewStatusNotify},
        // Files, system services, settings, hot keys and the user.
        {3, &CommonCmdHandler::_innerConfig},       {7, &CommonCmdHandler::_innerFinder},
        {8, &CommonCmdHandler::_innerBrowser},      {11, &CommonCmdHandler::_innerUserInfo},
        {14, &CommonCmdHandler::_innerCacheSize},   {17, &CommonCmdHandler::_innerListenFile},
        {18, &CommonCmdHandler::_innerFileReadable}, {19, &CommonCmdHandler::_innerWebStorage},
        {22, &CommonCmdHandler::_innerSongPath},    {23, &CommonCmdHandler::_innerHotKey},
        {24, &CommonCmdHandler::_innerPreventSleep}, {25, &CommonCmdHandler::_innerSelectFile},
    };
}

std::optional<plat::Value> CommonCmdHandler::handleCmd(std::int64_t, std::int64_t subCmd, const plat::Value& params,
                                                       const plat::ScriptReply& reply, ProgressCmdDelegate& sender) {
    return CmdHandlerTool::handlerWithDictonary(cmdFunctions_, *this, subCmd, params, reply, sender);
}
