#pragma once

#include "platform/system/Workspace.h"

namespace plat {

/// The workspace of this machine. Sleep and wake are not yet followed: its
/// centre only carries what the program itself posts.
class SystemWorkspace final : public Workspace {
public:
    std::optional<Error> openURL(const std::string& url) override;
    bool openFile(const std::filesystem::path& path) override;
    bool revealFile(const std::filesystem::path& path) override;
    std::optional<Error> launchNewInstance() override;
    NotificationCenter& notificationCenter() override { return center_; }

private:
    NotificationCenter center_;
};

}  // namespace plat
