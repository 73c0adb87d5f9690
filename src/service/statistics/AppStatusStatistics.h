#pragma once

#include "foundation/user/UserManager.h"
#include "service/statistics/StatisticsManager.h"

#include <string_view>

/// The run log of this run, and at the next start the report of how the
/// previous run ended: its length, whether it crashed and how often.
///
/// A crash is not written into the run log: parsing and writing a property
/// list is not safe in a signal handler. Each crash is one line of the crash
/// marker instead, and the next start folds those lines into the log it
/// reports.
///
/// Threads: main thread, except `exceptionExit`, which is async-signal-safe.
class AppStatusStatistics {
public:
    /// Starts this run's log at `startSeconds` since 1970, dropping the old one.
    static void appRun(double startSeconds);
    /// Records that this run ends in order, now.
    static void exit();
    /// Records a crash with its reason, from the crash handler.
    static void exceptionExit(std::string_view reason) noexcept;
    /// Reports the previous run through `manager` and deletes its log.
    static void postExitStatistics(StatisticsManager& manager = StatisticsManager::shared(),
                                   const UserManager& users = UserManager::shared());
};
