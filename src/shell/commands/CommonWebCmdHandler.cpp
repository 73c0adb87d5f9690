/*
 * Carries the native layer's news to the web pages as sub-commands of the common web command. The
 * static senders build or check a small value and hand it to the shared command chain, either at
 * once on the calling thread or through the main queue. The instance has a separate part: its
 * table leads each listed sub-command to a function that returns the data unchanged. Callbacks for
 * named views are kept outside this class, in a stack found through CmdDataStack.
 */
#include "shell/commands/CommonWebCmdHandler.h"

#include "foundation/reactions/CmdDataStack.h"
#include "platform/dispatch/DispatchQueue.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/WebCallBackObject.h"

namespace {

void sendCommon(CommonWebCmd subCmd, const plat::Value& data,
                const std::string& callName = CommonWebCmdHandler::kMainForm) {
    CmdChainManager::shared().progressWebCmd(commandNumber(WebCmd::Common), commandNumber(subCmd), data, callName);
}

// The closure owns its data, so the caller's value may be gone by the time it runs. It gives no
// call name, so queued news goes to kMainForm.
void sendOnMainQueue(CommonWebCmd subCmd, plat::Value data) {
    plat::DispatchQueue::main()->async([subCmd, data = std::move(data)] { sendCommon(subCmd, data); });
}

// Used by the senders that pass a caller's value on as it stands. Senders that wrap a value under
// a key of their own do not ask.
bool isNothing(const plat::Value& data) { return data.isAbsent(); }

}  // namespace

// The rows differ only in their key: the table says which sub-commands are known here, not what
// happens to their data.
CommonWebCmdHandler::CommonWebCmdHandler()
    : webCmdFunctions_{{CommonWebCmd::Reserved1, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::MessageFromPage, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::StateChange, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::Navigate, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::Logout, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::PackageUpdate, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::NamedView, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::FileChanged, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::LaunchInfo, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::WakeOrSleep, &CommonWebCmdHandler::_innerPassData},
                       {CommonWebCmd::Reserved14, &CommonWebCmdHandler::_innerPassData}} {}

std::optional<plat::Value> CommonWebCmdHandler::handleWebCmd(std::int64_t, std::int64_t subCmd, const plat::Value& data,
                                                             const std::string&) {
    return CmdHandlerTool::handlerWithDictionary(webCmdFunctions_, *this, subCmd, data);
}

std::optional<plat::Value> CommonWebCmdHandler::_innerPassData(const plat::Value& data) { return data; }

void CommonWebCmdHandler::webLogout(const plat::Value& value) {
    sendOnMainQueue(CommonWebCmd::Logout, plat::Value{{"data", value}});
}

// Sent directly on the calling thread, unlike the logout, lyric and sleep news, which goes through
// the main queue.
void CommonWebCmdHandler::packageUpdate(std::int64_t status, double progress) {
    sendCommon(CommonWebCmd::PackageUpdate, plat::Value{{"status", status}, {"progress", progress}});
}

void CommonWebCmdHandler::showWebCommonView(const std::string& callName, const plat::Value& styles,
                                            std::function<void(std::int64_t)> block) {
    // The callback is registered before the command is sent, so a click that comes back quickly
    // already finds its block.
    const auto holder = std::make_shared<WebCallBackObject>();
    holder->setCallbackBlock(std::move(block));
    const std::int64_t blockId = WebCallBackStack::nextBlockId();
    // Without a stack of that type under kKey the callback is not kept, but the view is still
    // sent.
    if (const auto stack = std::dynamic_pointer_cast<WebCallBackStack>(
            CmdDataStack::shared().getStackObject(WebCallBackStack::kKey))) {
        stack->setObject(blockId, holder);
    }
    // Styles that are not a dictionary count as empty, so the page gets a "blockId" in either
    // case. The id is set last: styles {"title": "Hi"} with id 7 go out as {"title": "Hi",
    // "blockId": 7}.
    auto data = plat::Value::mutableDictionary(styles.isDictionary() ? styles.dictionary() : plat::Dictionary{});
    data.set("blockId", blockId);
    sendCommon(CommonWebCmd::NamedView, data, callName);
}

void CommonWebCmdHandler::showWebNameView(const std::string& callName, const plat::Value& data) {
    if (!isNothing(data)) sendCommon(CommonWebCmd::NamedView, data, callName);
}

void CommonWebCmdHandler::hotKeyBack() { sendCommon(CommonWebCmd::Navigate, plat::Value{{"type", "back"}}); }

void CommonWebCmdHandler::hotKeyForward() { sendCommon(CommonWebCmd::Navigate, plat::Value{{"type", "forward"}}); }

void CommonWebCmdHandler::hotKeyRefresh() { sendCommon(CommonWebCmd::Navigate, plat::Value{{"type", "refresh"}}); }

void CommonWebCmdHandler::hotKeySearch() { sendCommon(CommonWebCmd::Navigate, plat::Value{{"type", "search"}}); }

void CommonWebCmdHandler::listenFileWithCallName(const std::string& callName, const plat::Value& data) {
    if (!isNothing(data)) sendCommon(CommonWebCmd::FileChanged, data, callName);
}

void CommonWebCmdHandler::sendLaunchInfoWithData(const plat::Value& value) {
    sendCommon(CommonWebCmd::LaunchInfo, plat::Value{{"data", value}});
}

// Absence is tested before queueing, so a call without data leaves no work on the main queue.
void CommonWebCmdHandler::lyricModeDidChange(const plat::Value& data) {
    if (!isNothing(data)) sendOnMainQueue(CommonWebCmd::StateChange, data);
}

void CommonWebCmdHandler::systemWakeupAndSleepNotify(bool wake) {
    sendOnMainQueue(CommonWebCmd::WakeOrSleep, plat::Value{{"type", wake ? "wake" : "sleep"}});
}
