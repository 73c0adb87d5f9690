#pragma once

#include "shell/services/ShellServices.h"

#include <memory>

// Stand-ins for the parts not built yet. Each says, once per call, that its
// part is absent and does nothing else.

/// The menu-bar item: none.
std::shared_ptr<StatusBarWrapper> absentStatusBarWrapper();
