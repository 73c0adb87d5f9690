#pragma once

#include "shell/services/ShellServices.h"

#include <cstdint>
#include <memory>
#include <string>

/// The database file for an application version number: "plimo.realm"
/// below 224, else "plimo2.realm".
std::string databaseFileName(std::int64_t appVersion);
/// Only even version numbers check for an update at start.
bool checksUpdateAtStart(std::int64_t appVersion);

/// The start-up procedures: made once, they open the database, leave the
/// manager and main-form procedures to `runNow`, and schedule the rest —
/// the lyric window after 1 s on the main queue, the sound at once and the
/// network watch and offline check after 5 s and the cache check after 20 s
/// in the background, the update check when the main loop is idle.
///
/// Thread contract: made and run on the main thread; the scheduled
/// procedures run where `StartupProcedures` says.
class AppProcedures {
public:
    /// Opens the database and schedules the procedures; their delays count
    /// from here.
    static std::shared_ptr<AppProcedures> createProceduresWithStartTime(double startTime,
                                                                        std::shared_ptr<StartupProcedures> procedures,
                                                                        std::shared_ptr<StartupNeighbours> neighbours,
                                                                        std::int64_t appVersion);

    AppProcedures(const AppProcedures&) = delete;
    AppProcedures& operator=(const AppProcedures&) = delete;

    /// The manager, then the main-form procedure.
    void runNow();

    bool isUpgradeDB() const { return isUpgradeDB_; }
    double appStartTime() const { return appStartTime_; }

private:
    AppProcedures(double startTime, std::shared_ptr<StartupProcedures> procedures,
                  std::shared_ptr<StartupNeighbours> neighbours, std::int64_t appVersion);
    void _innerInsertMain();
    void _innerInsertMainWithDelay();
    void _innerInsertBackground();
    void _innerInsertBackgroundWithDelay();
    void openDatabase();

    const std::shared_ptr<StartupProcedures> procedures_;
    const std::shared_ptr<StartupNeighbours> neighbours_;
    const std::int64_t appVersion_;
    const double appStartTime_;
    // Whether the opening brought up an older schema.
    bool isUpgradeDB_ = false;
};
