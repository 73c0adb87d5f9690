/*
 * Carries the start in one factory call: the database is opened synchronously, then the lyric,
 * sound, network, cache, offline and update steps are queued through ZQDispatch. The manager and
 * main-form steps wait until the caller asks for them with runNow. The upgrade flag found while
 * opening is passed to MainFormProcedure straight away, so it is in place before that procedure
 * builds its record. Queued blocks hold their own shared pointers, so the schedule does not depend
 * on this object staying alive.
 */
#include "shell/startup/AppProcedures.h"

#include "foundation/db/DefaultDatabase.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/log/StartupMark.h"
#include "foundation/records/KeyValueRecords.h"
#include "library/db/LibraryDatabase.h"
#include "shell/startup/MainFormProcedure.h"

std::string databaseFileName(std::int64_t appVersion) { return appVersion < 224 ? "plimo.realm" : "plimo2.realm"; }

bool checksUpdateAtStart(std::int64_t appVersion) { return appVersion % 2 == 0; }

std::shared_ptr<AppProcedures> AppProcedures::createProceduresWithStartTime(
    double startTime, std::shared_ptr<StartupProcedures> procedures, std::shared_ptr<StartupNeighbours> neighbours,
    std::int64_t appVersion) {
    // The constructor is private, which std::make_shared cannot reach.
    const std::shared_ptr<AppProcedures> made(
        new AppProcedures(startTime, std::move(procedures), std::move(neighbours), appVersion));
    ZQ_STARTUP_MARK();
    // Returns before anything is queued, so no background block can start ahead of the database
    // opening.
    made->_innerInsertMain();
    ZQ_STARTUP_MARK();
    made->_innerInsertMainWithDelay();
    ZQ_STARTUP_MARK();
    made->_innerInsertBackground();
    ZQ_STARTUP_MARK();
    made->_innerInsertBackgroundWithDelay();
    ZQ_STARTUP_MARK();
    return made;
}

AppProcedures::AppProcedures(double startTime, std::shared_ptr<StartupProcedures> procedures,
                             std::shared_ptr<StartupNeighbours> neighbours, std::int64_t appVersion)
    : procedures_(std::move(procedures)),
      neighbours_(std::move(neighbours)),
      appVersion_(appVersion),
      appStartTime_(startTime) {}

// With the standard procedures the order matters: the manager step gives the statistics manager
// its identity, and the main-form step hands that manager the start-up record.
void AppProcedures::runNow() {
    procedures_->managers();
    procedures_->mainForm();
}

void AppProcedures::_innerInsertMain() {
    openDatabase();
    // Must follow openDatabase, which sets isUpgradeDB_; before it the flag is still false.
    MainFormProcedure::setStartInfoWithUpgradeDB(isUpgradeDB_, appStartTime_);
    neighbours_->listenToMediakey();
}

// The library's opening deletes "defalut.realm" and, when the file will not
// open, logs it and moves a damaged file aside; the start goes on either way.
void AppProcedures::openDatabase() {
    KeyValueRecords::registerKinds();
    db::DatabaseConfiguration configuration;
    configuration.file = DirectoryManager::localDBDirectory() / databaseFileName(appVersion_);
    configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
    configuration.migration = &LibraryDatabase::migrate;
    db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));
    LibraryDatabase::open();
    isUpgradeDB_ = LibraryDatabase::upgraded();
}

void AppProcedures::_innerInsertMainWithDelay() {
    const auto procedures = procedures_;
    ZQDispatch::main(ZQBlockObj::blockObj([procedures] { procedures->lyricView(); }), 1.0);
}

void AppProcedures::_innerInsertBackground() {
    const auto procedures = procedures_;
    ZQDispatch::background(ZQBlockObj::blockObj([procedures] { procedures->openingSound(); }));
}

void AppProcedures::_innerInsertBackgroundWithDelay() {
    const auto procedures = procedures_;
    ZQDispatch::background(ZQBlockObj::blockObj([procedures] { procedures->listenNetwork(); }), 5.0);
    ZQDispatch::background(ZQBlockObj::blockObj([procedures] { procedures->checkCache(); }), 20.0);
    ZQDispatch::background(ZQBlockObj::blockObj([procedures] { procedures->offlineUpdate(); }), 5.0);
    // An odd version stops at the first test and never asks the neighbours. The question is put
    // now, while scheduling, not when the loop becomes idle.
    if (checksUpdateAtStart(appVersion_) && neighbours_->shouldCheckUpdate()) {
        const auto neighbours = neighbours_;
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([neighbours] { neighbours->checkUpdateAutomatically(); }));
    }
}
