#pragma once

#include "platform/notify/NotificationCenter.h"
#include "platform/value/Error.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace plat {

/// Posted on the workspace's centre before the computer sleeps and after it wakes.
inline constexpr const char* kWorkspaceWillSleepNotification = "WorkspaceWillSleepNotification";
inline constexpr const char* kWorkspaceDidWakeNotification = "WorkspaceDidWakeNotification";
/// Domain of the workspace's errors; the code is the errno value.
inline constexpr const char* kWorkspaceErrorDomain = "WorkspaceErrorDomain";

/// What the desktop does for the application: open an address in the user's
/// browser, open or reveal a file in the file manager, start a new instance
/// of the program, and tell about sleep and wake. No program is ever run through a shell.
///
/// Threads: any. Tests install a recording workspace with `setCurrent`.
class Workspace {
public:
    virtual ~Workspace() = default;

    /// The workspace in use: the system's unless a test installed another.
    static std::shared_ptr<Workspace> current();
    /// nullptr restores the system's.
    static void setCurrent(std::shared_ptr<Workspace> workspace);

    /// Hands the address to "xdg-open" and returns without waiting for it.
    /// Only an address that starts with a scheme ("name:") is passed, so
    /// nothing it holds can be read as an option.
    virtual std::optional<Error> openURL(const std::string& url) = 0;
    /// Hands the absolute path to "xdg-open", which opens a folder in the
    /// file manager; whether the launch started.
    virtual bool openFile(const std::filesystem::path& path) = 0;
    /// Opens the folder that holds the item the same way, when that is an
    /// existing folder; whether the launch started.
    virtual bool revealFile(const std::filesystem::path& path) = 0;
    /// Starts the running program's own executable again, with no
    /// arguments, the same environment and default signal handling, as a
    /// process of its own; returns once it is started.
    virtual std::optional<Error> launchNewInstance() = 0;
    /// Where sleep and wake are posted.
    virtual NotificationCenter& notificationCenter() = 0;
};

}  // namespace plat
