#include "shell/commands/CommonWebCmdHandler.h"

#include "foundation/reactions/CmdDataStack.h"
#include "platform/dispatch/DispatchQueue.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/WebCallBackObject.h"

namespace {

constexpr std::int64_t kCommon = 21;

void sendCommon(std::int64_t subCmd, const plat::Value& data,
                const std::string& callName = CommonWebCmdHandler::kMainForm) {
    CmdChainManager::shareManager().progressWebCmd(kCommon, subCmd, data, callName);
}

void sendOnMainQueue(std::int64_t subCmd, plat::Value data) {
    plat::DispatchQueue::main()->async([subCmd, data = std::move(data)] { sendCommon(subCmd, data); });
}

bool isNothing(const plat::Value& data) { return data.isAbsent(); }

}  // namespace

CommonWebCmdHandler::CommonWebCmdHandler()
    : webCmdFunctions_{{1, &CommonWebCmdHandler::_innerPassData},  {2, &CommonWebCmdHandler::_innerPassData},
                       {3, &CommonWebCmdHandler::_innerPassData},  {5, &CommonWebCmdHandler::_innerPassData},
                       {6, &CommonWebCmdHandler::_innerPassData},  {7, &CommonWebCmdHandler::_innerPassData},
                       {8, &CommonWebCmdHandler::_innerPassData},  {9, &CommonWebCmdHandler::_innerPassData},
                       {10, &CommonWebCmdHandler::_innerPassData}, {11, &CommonWebCmdHandler::_innerPassData},
                       {14, &CommonWebCmdHandler::_innerPassData}} {}

std::optional<plat::Value> CommonWebCmdHandler::handleWebCmd(std::int64_t, std::int64_t subCmd,
                                                             const plat::Value& data, const std::string&) {
    return CmdHandlerTool::handlerWithDictonary(webCmdFunctions_, *this, subCmd, data);
}

std::optional<plat::Value> CommonWebCmdHandler::_innerPassData(const plat::Value& data) { return data; }

void CommonWebCmdHandler::webLogout(const plat::Value& value) { sendOnMainQueue(6, plat::Value{{"data", value}}); }

void CommonWebCmdHandler::packageUpdate(std::int64_t status, double progress) {
    sendCommon(7, plat::Value{{"status", status}, {"progress", progress}});
}

void CommonWebCmdHandler::showWebCommonView(const std::string& callName, const plat::Value& styles,
                                            std::function<void(std::int64_t)> block) {
    const auto holder = std::make_shared<WebCallBackObject>();
    holder->setCallbackBlock(std::move(block));
    const std::int64_t blockId = WebCallBackStack::nextBlockId();
    if (const auto stack = std::dynamic_pointer_cast<WebCallBackStack>(
            CmdDataStack::shareManager().getStackObject(WebCallBackStack::kKey))) {
        stack->setObject(blockId, holder);
    }
    auto data = plat::Value::mutableDictionary(styles.isDictionary() ? styles.dictionary() : plat::Dictionary{});
    data.set("blockId", blockId);
    sendCommon(8, data, callName);
}

void CommonWebCmdHandler::showWebNameView(const std::string& callName, const plat::Value& data) {
    if (!isNothing(data)) sendCommon(8, data, callName);
}

void CommonWebCmdHandler::hotKeyBack() { sendCommon(5, plat::Value{{"type", "back"}}); }

void CommonWebCmdHandler::hotKeyForword() { sendCommon(5, plat::Value{{"type", "forward"}}); }

void CommonWebCmdHandler::hotKeyRefreash() { sendCommon(5, plat::Value{{"type", "refresh"}}); }

void CommonWebCmdHandler::hotKeySearch() { sendCommon(5, plat::Value{{"type", "search"}}); }

void CommonWebCmdHandler::listenFileWithcallName(const std::string& callName, const plat::Value& data) {
    if (!isNothing(data)) sendCommon(9, data, callName);
}

void CommonWebCmdHandler::sendLaunchInfoWithData(const plat::Value& value) {
    sendCommon(10, plat::Value{{"data", value}});
}

void CommonWebCmdHandler::lyricModeDidChange(const plat::Value& data) {
    if (!isNothing(data)) sendOnMainQueue(3, data);
}

void CommonWebCmdHandler::systemWakeupAndSleepNotify(bool wake) {
    sendOnMainQueue(11, plat::Value{{"type", wake ? "wake" : "sleep"}});
}
