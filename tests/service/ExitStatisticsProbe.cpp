// Starts as the start-up procedures will: crash capture, the server
// configuration, the statistics manager, the previous run's report and this
// run's log. Then it runs the main loop until SIGTERM ends the run in order,
// or until SIGUSR2 makes it crash. Usage: statistics_exit_probe GUID.

#include "foundation/CrashMarker.h"
#include "foundation/UncaughtExceptionCatcher.h"
#include "foundation/config/ZQMusicConfigTask.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/TerminationSignals.h"
#include "service/statistics/AppStatusStatistics.h"
#include "service/statistics/StatisticsManager.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Before any other thread starts, so that none of them takes the signal.
    const plat::TerminationSignals termination([](int) {
        plat::RunLoop::main().perform([] {
            AppStatusStatistics::exit();
            plat::RunLoop::main().stop();
        });
    });
    if (!CrashMarker::shared().open(CrashMarker::markerFile())) return 1;
    UncaughtExceptionCatcher::shared();
    // The crash is raised from inside the process, as a fault raises it: a
    // SIGSEGV sent from outside may land while ThreadSanitizer's runtime
    // holds its own locks, and its handler then never returns.
    struct sigaction crash {};
    crash.sa_handler = [](int) { ::raise(SIGSEGV); };
    ::sigemptyset(&crash.sa_mask);
    ::sigaction(SIGUSR2, &crash, nullptr);

    ZQMusicConfigTask::shared().loadConfigFromLocal();
    StatisticsManager::shared().initWithChannelID(ApplicationInfo::appChannelID(), argv[1],
                                                  ApplicationInfo::publicKey(), ApplicationInfo::appID(),
                                                  ApplicationInfo::appKey(), ApplicationInfo::machineID(), "");
    AppStatusStatistics::postExitStatistics();
    const auto now = std::chrono::duration<double>(plat::wallClockNow().time_since_epoch());
    AppStatusStatistics::appRun(now.count());

    std::printf("ready\n");
    std::fflush(stdout);
    plat::RunLoop::main().run();
    return 0;
}
