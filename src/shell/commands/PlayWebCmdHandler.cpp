/*
 * Tells the page of the main form what was done natively. The control methods each build a small
 * message that passes through sendControl or sendToMainForm to the command chain, under the Play
 * or Action number. handleWebCmd looks a sub-command up in a table whose entries hand the data
 * back unchanged. No state is kept apart from that fixed table.
 */
#include "shell/commands/PlayWebCmdHandler.h"

#include "foundation/LogHelper.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "platform/view/Window.h"
#include "shell/commands/CmdChainManager.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

namespace {

constexpr const char* kMainForm = "MainForm";

// The template takes sub-commands of different enums, while commandNumber accepts only the listed
// command types; Play with Control goes out as 22 and 4.
template <class SubCmd>
void sendToMainForm(WebCmd cmd, SubCmd subCmd, const plat::Value& data) {
    CmdChainManager::shared().progressWebCmd(commandNumber(cmd), commandNumber(subCmd), data, kMainForm);
}

// The message has a single entry, so play() sends {"play": 1} and playMode(2) sends {"mode": 2}.
void sendControl(const char* key, const plat::Value& value) {
    sendToMainForm(WebCmd::Play, PlayWebCmd::Control, plat::Value{{key, value}});
}

// A missing controller or window counts as not full screen.
bool mainFormIsFullScreen() {
    const auto mainForm = WindowManager::shared().getViewController(kMainForm);
    const auto window = mainForm ? mainForm->window() : nullptr;
    return window && window->isFullScreen();
}

}  // namespace

// The sub-commands share one method, so the table serves as the list of numbers known here: 1, 2,
// 3, 4 and 6.
PlayWebCmdHandler::PlayWebCmdHandler()
    : webCmdFunctions_{{PlayWebCmd::Status, &PlayWebCmdHandler::_innerTranslateSend},
                       {PlayWebCmd::Position, &PlayWebCmdHandler::_innerTranslateSend},
                       {PlayWebCmd::Cache, &PlayWebCmdHandler::_innerTranslateSend},
                       {PlayWebCmd::Control, &PlayWebCmdHandler::_innerTranslateSend},
                       {PlayWebCmd::LocalFiles, &PlayWebCmdHandler::_innerTranslateSend}} {}

std::optional<plat::Value> PlayWebCmdHandler::handleWebCmd(std::int64_t, std::int64_t subCmd, const plat::Value& data,
                                                           const std::string&) {
    return CmdHandlerTool::handlerWithDictionary(webCmdFunctions_, *this, subCmd, data);
}

std::optional<plat::Value> PlayWebCmdHandler::_innerTranslateSend(const plat::Value& data) { return data; }

void PlayWebCmdHandler::play() {
    PLIMO_LOG_DEBUG(kLogModule, "tell inner website to play");
    sendControl("play", 1);
}

void PlayWebCmdHandler::pause() {
    PLIMO_LOG_DEBUG(kLogModule, "tell inner website to pause");
    sendControl("pause", 1);
}

void PlayWebCmdHandler::playPre() {
    PLIMO_LOG_DEBUG(kLogModule, "tell inner website to playpre");
    sendControl("pre", 1);
}

void PlayWebCmdHandler::playNext() {
    PLIMO_LOG_DEBUG(kLogModule, "tell inner website to playnext");
    sendControl("next", 1);
}

void PlayWebCmdHandler::like() {
    PLIMO_LOG_DEBUG(kLogModule, "tell inner website to like");
    sendControl("like", 1);
}

void PlayWebCmdHandler::playMode(std::int64_t mode) {
    PLIMO_LOG_DEBUG(kLogModule, "tell inner website to playmode");
    sendControl("mode", mode);
}

void PlayWebCmdHandler::download() {
    PLIMO_LOG_DEBUG(kLogModule, "tell inner website to download");
    sendControl("download", 1);
}

void PlayWebCmdHandler::maxSizeCache(std::uint64_t size) { sendControl("maxSize", size); }

void PlayWebCmdHandler::deleted() { sendControl("deleteStatus", 1); }

void PlayWebCmdHandler::playLocalFiles(const plat::Value& songs, std::int64_t openType) {
    PLIMO_LOG_INFO(kLogModule, "tell inner website to play %zu local songs (type %lld)", songs.size(),
                   static_cast<long long>(openType));
    // An openType of 0 is reported as "rightKey", any other value as "drag".
    sendToMainForm(WebCmd::Play, PlayWebCmd::LocalFiles,
                   plat::Value{{"source", openType != 0 ? "drag" : "rightKey"}, {"songs", songs}});
}

void PlayWebCmdHandler::notifyToDo(std::uint64_t type, const plat::Value& data) {
    // The audio-route and Bluetooth callbacks call from their own threads;
    // the windows belong to the main thread.
    if (!plat::RunLoop::isMainThread()) {
        // The lambda copies both arguments, since the caller's reference may be gone by the time
        // it runs; the method then starts anew on the main thread.
        plat::DispatchQueue::main()->async([type, data] { notifyToDo(type, data); });
        return;
    }
    // Leaving full screen is requested before the message goes to the page.
    if (mainFormIsFullScreen()) {
        plat::NotificationCenter::defaultCenter().post(kFullScreenDidExit);
        if (const auto key = plat::Application::shared().keyWindow()) key->toggleFullScreen();
    }
    plat::Value message{{"type", type}};
    // Without data the key is left out altogether, so the page gets the type alone.
    if (!data.isAbsent()) message.set("data", data);
    sendToMainForm(WebCmd::Action, ActionWebCmd::ToDo, message);
}
