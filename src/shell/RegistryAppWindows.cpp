/*
 * Passes the application delegate's window requests on to the shared registry, the main form and
 * the activation object. It keeps no state: the controller is looked up at each call, so a main
 * form made or closed in between is noticed, and a restore without one does nothing.
 */
#include "shell/RegistryAppWindows.h"

#include "shell/mainform/MainFormController.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"
#include "windows/ZQAppActivate.h"

#include <cstdint>

std::shared_ptr<ManagedController> RegistryAppWindows::getViewController(std::string_view name) {
    return WindowManager::shared().getViewController(name);
}

std::shared_ptr<ManagedController> RegistryAppWindows::mainFormController() {
    return MainFormController::getController();
}

void RegistryAppWindows::restoreShow(bool leaveFullScreen) {
    if (const auto mainForm = MainFormController::getController()) mainForm->restoreShow(leaveFullScreen);
}

void RegistryAppWindows::restoreToStartShowWindow() {
    if (const auto mainForm = MainFormController::getController()) mainForm->restoreToStartShowWindow();
}

void RegistryAppWindows::activateAppFromViewController(const std::shared_ptr<ManagedController>& controller,
                                                       bool needMakeKey, int source) {
    // A null controller, or one that is not a CommonViewController, arrives as null, and the call
    // is still made. The source becomes unsigned, so -1 would arrive as 18446744073709551615.
    ZQAppActivate::shared().activateAppFromViewController(std::dynamic_pointer_cast<CommonViewController>(controller),
                                                          needMakeKey, static_cast<std::uint64_t>(source));
}
