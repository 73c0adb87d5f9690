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
/// How the previous run ended, as its start finds it.
enum class PreviousRunEnd {
    NoRecord,
    InOrder,
    Crashed,
    /// It left no end: it was killed or the machine lost power.
    Unfinished,
    /// Its end could not be written (a full disk, say): it may well have
    /// ended in order.
    Unknown,
};

/// Threads: main thread, except `exceptionExit`, which is async-signal-safe.
class AppStatusStatistics {
public:
    /// Starts this run's log at `startSeconds` since 1970, dropping the old one.
    static void appRun(double startSeconds);
    /// Records that this run ends in order, now. When the log cannot be
    /// written, the one of the start stays and a note says its end is unknown.
    static void exit();
    /// Records a crash with its reason, from the crash handler.
    static void exceptionExit(std::string_view reason) noexcept;
    /// Reports the previous run through `manager`, deletes its log and says
    /// how it ended. A run whose end is unfinished or unknown is not reported.
    static PreviousRunEnd postExitStatistics(StatisticsManager& manager = StatisticsManager::shared(),
                                             const UserManager& users = UserManager::shared());
};
