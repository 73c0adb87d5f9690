#pragma once

#include "shell/services/ShellServices.h"

/// The windows as the application delegate handles them: controllers from
/// the shared window registry, the main form from its controller class,
/// activation through `ZQAppActivate`. Main thread only.
class RegistryAppWindows final : public AppWindows {
public:
    std::shared_ptr<ManagedController> getViewController(std::string_view name) override;
    std::shared_ptr<ManagedController> mainFormController() override;
    void restoreShow(bool leaveFullScreen) override;
    void restoreToStartShowWindow() override;
    void activateAppFromViewController(const std::shared_ptr<ManagedController>& controller, bool needMakeKey,
                                       int source) override;
};
