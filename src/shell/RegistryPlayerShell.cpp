/*
 * Carries the player controls' requests to the page and to the windows. Playback and settings go
 * to the page-command handlers, while window questions and orders find their controller by name at
 * each call, so nothing here can hold on to a closed window. Questions and closing use only what
 * the registry already has; showing and hiding go through getController, which may make the
 * controller first.
 */
#include "shell/RegistryPlayerShell.h"

#include "foundation/LogHelper.h"
#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/commands/MVVideoController.h"
#include "shell/commands/PlayWebCmdHandler.h"
#include "shell/mainform/MainFormController.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include <string>

namespace {

constexpr const char* kRegistryPlayerShellLogModule = "PlayerShell";
// Only looks: null means that nothing is registered under the name, and nothing is made.
std::shared_ptr<CommonViewController> registered(std::string_view name) {
    return WindowManager::shared().getViewController(name);
}

/// The class's `getController`: a native class's own (the player views
/// come in windows of their own), else the registered controller, else a
/// new one made from the name.
std::shared_ptr<CommonViewController> getController(std::string_view name) {
    // The native class is asked first, under the name with "Controller" added, so "X" is looked
    // for as "XController". Asking the registry first could return another controller than the
    // native class's own.
    if (auto made = nativeController(std::string(name) + "Controller")) return made;
    if (auto found = registered(name)) return found;
    auto made = WindowManager::shared().viewController(std::string(name), FrameType::None);
    if (!made) {
        // A string_view need not end in a null character, so the length is passed along with the
        // text.
        PLIMO_LOG_ERROR(kRegistryPlayerShellLogModule, "no controller can be made for %.*s",
                        static_cast<int>(name.size()), name.data());
    }
    // May be null after the logged failure, which is why the callers test the result before using
    // it.
    return made;
}

}  // namespace

void RegistryPlayerShell::play() { PlayWebCmdHandler::play(); }
void RegistryPlayerShell::pause() { PlayWebCmdHandler::pause(); }
void RegistryPlayerShell::playNext() { PlayWebCmdHandler::playNext(); }
void RegistryPlayerShell::playPre() { PlayWebCmdHandler::playPre(); }
void RegistryPlayerShell::like() { PlayWebCmdHandler::like(); }
void RegistryPlayerShell::playMode(std::int64_t mode) { PlayWebCmdHandler::playMode(mode); }
void RegistryPlayerShell::deleted() { PlayWebCmdHandler::deleted(); }
void RegistryPlayerShell::notifyToDo(std::uint64_t type, const plat::Value& data) {
    PlayWebCmdHandler::notifyToDo(type, data);
}
void RegistryPlayerShell::hotKeySearch() { CommonWebCmdHandler::hotKeySearch(); }
void RegistryPlayerShell::lyricModeDidChange(const plat::Value& modes) {
    CommonWebCmdHandler::lyricModeDidChange(modes);
}

bool RegistryPlayerShell::isRegistered(std::string_view name) const { return registered(name) != nullptr; }

// Asks for the view only if it is loaded, so the question does not itself load one. No controller
// and no loaded view both count as hidden.
bool RegistryPlayerShell::isViewHidden(std::string_view name) const {
    const auto controller = registered(name);
    const auto view = controller ? controller->viewIfLoaded() : nullptr;
    return !view || view->isHidden();
}

// Without a controller the answer is false, in line with isViewHidden, which then answers true.
bool RegistryPlayerShell::isWindowVisible(std::string_view name) const {
    const auto controller = registered(name);
    return controller && controller->isWindowVisible();
}

bool RegistryPlayerShell::isViewShowing(std::string_view name) const {
    const auto controller = registered(name);
    return controller && controller->isViewShowing();
}

void RegistryPlayerShell::showView(std::string_view name) {
    if (const auto controller = getController(name)) controller->showWithHandler(nullptr);
}

// Takes the same way as showView, so that a native controller which shows in a window of its own
// is reached too; the registry alone might not know it.
void RegistryPlayerShell::hideView(std::string_view name) {
    if (const auto controller = getController(name)) controller->hideWithHandler(nullptr);
}

// Uses the plain lookup, since making a controller only to close it would be pointless; an unknown
// name is ignored.
void RegistryPlayerShell::closeViewController(std::string_view name) {
    if (const auto controller = registered(name)) WindowManager::shared().closeViewController(controller);
}

void RegistryPlayerShell::restoreShow(bool leaveFullScreen) {
    if (const auto mainForm = MainFormController::getController()) mainForm->restoreShow(leaveFullScreen);
}

// Reads the registry rather than MainFormController::getController, and answers false if the name
// is free or held by another class.
bool RegistryPlayerShell::isMainWindowFullScreen() const {
    const auto mainForm = std::dynamic_pointer_cast<MainFormController>(registered(kMainForm));
    return mainForm && mainForm->isFullScreen();
}

// True means that a video controller was there and took the command, not that the video now plays.
// On false nothing was done, and the caller can turn to something else.
bool RegistryPlayerShell::playOrPauseMV() {
    const auto video = std::dynamic_pointer_cast<MVVideoController>(registered(kMVView));
    if (!video) return false;
    video->playOrPause();
    return true;
}

void RegistryPlayerShell::addViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) {
    WindowManager::shared().addViewNotifyObserver(observer);
}

void RegistryPlayerShell::removeViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) {
    WindowManager::shared().removeViewNotifyObserver(observer);
}
