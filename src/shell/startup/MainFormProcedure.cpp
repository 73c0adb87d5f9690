/*
 * Brings up the main window and the services around it, then reports how long the start took. The
 * flag and start time stored by setStartInfoWithUpgradeDB are read back by startupMail, so they
 * have to be stored before run. A main form that cannot be made is logged, and the remaining steps
 * still go ahead.
 */
#include "shell/startup/MainFormProcedure.h"

#include "download/center/ZQDownloadCenter.h"
#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "library/musiclibrary/iTunesLibraryManager.h"
#include "platform/runloop/Clock.h"
#include "service/offline/OfflinePackages.h"
#include "service/offline/PackageStatusSink.h"
#include "service/statistics/AppStatusStatistics.h"
#include "service/statistics/StatisticsManager.h"
#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/mainform/MainFormController.h"
#include "shell/web/StartPage.h"
#include "shell/web/WebViewController.h"
#include "windows/WindowManager.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr const char* kMainFormProcedureLogModule = "MainFormProcedure";

std::atomic<bool> upgradedDB{false};
// While this is still 0, a record would count its milliseconds from 1970.
std::atomic<double> startedAt{0};

void openMainForm() {
    auto& registry = WindowManager::shared();
    registry.setFrameTypeStoryBoard({"", "Content", "", ""});
    registry.setUrlTypeName(WebViewController::kBuilderName);
    const auto mainForm = MainFormController::getController();
    if (!mainForm) {
        PLIMO_LOG_ERROR(kMainFormProcedureLogModule, "the main form could not be made");
        return;
    }
    mainForm->loadwithParam(plat::Value{{"address", startPageAddress()}});
    mainForm->showWithHandler(nullptr);
}

}  // namespace

void MainFormProcedure::setStartInfoWithUpgradeDB(bool upgraded, double startTime) {
    upgradedDB = upgraded;
    startedAt = startTime;
}

std::shared_ptr<Mail> MainFormProcedure::startupMail(double now) {
    char milliseconds[32];
    // Seconds become whole milliseconds as text: a start at 1000.25 and a now of 1000.5 give
    // "250".
    std::snprintf(milliseconds, sizeof milliseconds, "%.0f", (now - startedAt.load()) * 1000);
    auto mail = Mail::makeApmJsonMail(
        11, 0, {{"type", 5500}, {"datetime", std::string(milliseconds)}, {"para", upgradedDB ? 1 : 0}});
    if (mail) mail->setIsApmMail(true);
    return mail;
}

void MainFormProcedure::run(StartupNeighbours& neighbours) {
    ZQDownloadCenter::shared();
    AppStatusStatistics::postExitStatistics();
    AppStatusStatistics::appRun(plat::wallClockSecondsWithFraction());
    // Set before the packages are registered, so a status reported during registration already has
    // a receiver.
    setPackageStatusSink(&CommonWebCmdHandler::packageUpdate);
    registerOfflinePackages();
    openMainForm();
    // Left for an idle main loop, so the library's first use does not count in the time taken
    // below.
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([] { iTunesLibraryManager::shared(); }));
    neighbours.makeOutputObservers();
    auto mail = startupMail(plat::wallClockSecondsWithFraction());
    if (!mail) return;
    // Reads the mail's JSON for the log, so it has to stay ahead of the move on the next line.
    PLIMO_LOG_INFO(kMainFormProcedureLogModule, "started in %s ms", mail->json().find("datetime")->toString().c_str());
    StatisticsManager::shared().mark(std::move(mail));
}
