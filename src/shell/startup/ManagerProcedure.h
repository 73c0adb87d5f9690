#pragma once

#include <string>

/// The managers' procedure: the network configuration, the user state and
/// the statistics manager with the application's identity. The downloader
/// is the start-up task list's own step.
///
/// Thread contract: main thread.
class ManagerProcedure {
public:
    ManagerProcedure() = delete;

    static void run();
    /// The installation identity: "Base"/"Guid" without its "-".
    static std::string installationGuid();
};
