#pragma once

#include "service/statistics/Mail.h"
#include "shell/services/ShellServices.h"

#include <memory>

/// The main window's procedure: the download centre, the previous run's
/// exit report and this run's record, the offline pages, the window
/// registry's kinds, the main form with its start page ("kFrameIsReady"
/// comes from its loading), the music library when the main loop is idle,
/// the output observers, and the start-up time record.
///
/// Thread contract: main thread.
class MainFormProcedure {
public:
    MainFormProcedure() = delete;

    static void run(StartupNeighbours& neighbours);
    /// What the start-up time record reports: whether this start upgraded
    /// the database, and when launching finished (seconds since 1970).
    static void setStartInfoWithUpgradeDB(bool upgraded, double startTime);
    /// The start-up time record, type 5500, as made at `now` (seconds since
    /// 1970): milliseconds since the stored start, and "para" 1 after an
    /// upgrade of the database, else 0.
    static std::shared_ptr<Mail> startupMail(double now);
};
