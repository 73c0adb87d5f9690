#pragma once

#include "shell/ShellServices.h"

#include <string>

/// The managers' procedure: the network configuration, the user state, the
/// statistics manager with the application's identity, and the downloader.
///
/// Thread contract: main thread.
class ManagerProcedure {
public:
    ManagerProcedure() = delete;

    static void run(StartupNeighbours& neighbours);
    /// The installation identity: "Base"/"Guid" without its "-".
    static std::string installationGuid();
};
