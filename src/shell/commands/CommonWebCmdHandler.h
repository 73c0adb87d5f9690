#pragma once

#include "shell/commands/CmdHandlerTool.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/ZQBaseCmdHandler.h"

#include <cstdint>
#include <functional>
#include <string>

/// The gate of native-to-page commands 21 and 24, and the senders of the
/// native layer's news to the pages: hot keys, launch URLs, sleep and wake,
/// package updates, named views and their click completions.
///
/// Thread contract: the instance on the main thread; the senders on any
/// thread (the chain moves them to the main thread).
class CommonWebCmdHandler : public ZQBaseWebCmdHandler {
public:
    static constexpr const char* kClassName = "CommonWebCmdHandler";
    static constexpr const char* kMainForm = "MainForm";

    CommonWebCmdHandler();
    std::string_view className() const override { return kClassName; }
    std::optional<plat::Value> handleWebCmd(std::int64_t cmd, std::int64_t subCmd, const plat::Value& data,
                                            const std::string& callName) override;

    /// 21/6 {data}, from the main queue.
    static void webLogout(const plat::Value& value);
    /// 21/7 {status, progress} of the offline package's update.
    static void packageUpdate(std::int64_t status, double progress);
    /// 21/8 with the styles plus "blockId"; the page's click with that id runs `block`.
    static void showWebCommonView(const std::string& callName, const plat::Value& styles,
                                  std::function<void(std::int64_t)> block);
    /// 21/8 with the data; nothing when there is no data.
    static void showWebNameView(const std::string& callName, const plat::Value& data);
    /// 21/5 {type: "back" | "forward" | "refresh" | "search"}.
    static void hotKeyBack();
    static void hotKeyForward();
    static void hotKeyRefresh();
    static void hotKeySearch();
    /// 21/9 with the data; nothing when there is no data.
    static void listenFileWithCallName(const std::string& callName, const plat::Value& data);
    /// 21/10 {data}.
    static void sendLaunchInfoWithData(const plat::Value& value);
    /// 21/3 with the data, from the main queue; nothing when there is no data.
    static void lyricModeDidChange(const plat::Value& data);
    /// 21/11 {type: "wake" | "sleep"}, from the main queue.
    static void systemWakeupAndSleepNotify(bool wake);

private:
    std::optional<plat::Value> _innerPassData(const plat::Value& data);

    const CmdHandlerTool::WebCmdFunctions<CommonWebCmdHandler, CommonWebCmd> webCmdFunctions_;
};
