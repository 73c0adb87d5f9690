#pragma once

#include "foundation/reactions/SystemNotifyChange.h"
#include "shell/services/ShellServices.h"
#include "shell/startup/AppProcedures.h"

#include <memory>
#include <optional>
#include <string>

/// What the application delegate and the start-up tasks share: the delegate
/// notes when launching finished and a URL that came before the main page,
/// the tasks read them, and the long-lived objects the tasks make are kept
/// here for as long as the delegate lives.
///
/// Thread contract: main thread only.
struct LaunchState {
    /// When launching finished, in seconds since 1970.
    double startTime = 0;
    std::optional<std::string> url2RunAfterLaunched;
    std::shared_ptr<SystemNotifyChange> systemNotifyChange;
    std::shared_ptr<AppProcedures> procedures;
    std::shared_ptr<StatusBarWrapper> statusBarWrapper;
};
