#pragma once

#include "platform/system/LogindSleepWatch.h"
#include "platform/system/Workspace.h"

namespace plat {

/// The workspace of this machine. Its centre carries will-sleep and did-wake
/// as logind announces them on the system bus.
class SystemWorkspace final : public Workspace {
public:
    std::optional<Error> openURL(const std::string& url) override;
    bool openFile(const std::filesystem::path& path) override;
    bool revealFile(const std::filesystem::path& path) override;
    std::optional<Error> launchNewInstance() override;
    NotificationCenter& notificationCenter() override { return center_; }

private:
    NotificationCenter center_;
    // Declared last: it posts on the centre until it is stopped.
    LogindSleepWatch sleepWatch_{[this](bool goingToSleep) {
        center_.post(goingToSleep ? kWorkspaceWillSleepNotification : kWorkspaceDidWakeNotification);
    }};
};

}  // namespace plat
