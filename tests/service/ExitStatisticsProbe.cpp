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

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Crashes the process when SIGUSR2 arrives, from a thread that waits for it.
// The crash is raised from inside, as a fault raises it. The request comes
// through sigwait, not a handler: ThreadSanitizer holds a signal back until
// the thread that took it makes its next call it watches, and a worker that
// takes it while sleeping on a condition may never make one.
class CrashOnRequest {
public:
    // Before any other thread starts, so that all of them block the signal.
    CrashOnRequest() {
        ::sigemptyset(&request_);
        ::sigaddset(&request_, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &request_, nullptr);
        // The waiter takes no other signal: SIGTERM is the termination
        // watcher's, and would kill the process if it landed here.
        sigset_t all;
        sigset_t callers;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &callers);
        waiter_ = std::thread([this] {
            int signal = 0;
            while (::sigwait(&request_, &signal) != 0) {
            }
            if (leaving_) return;
            sigset_t fault;
            ::sigemptyset(&fault);
            ::sigaddset(&fault, SIGSEGV);
            ::pthread_sigmask(SIG_UNBLOCK, &fault, nullptr);
            ::raise(SIGSEGV);
        });
        ::pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    }
    ~CrashOnRequest() {
        leaving_ = true;
        ::pthread_kill(waiter_.native_handle(), SIGUSR2);
        waiter_.join();
    }
    CrashOnRequest(const CrashOnRequest&) = delete;
    CrashOnRequest& operator=(const CrashOnRequest&) = delete;

private:
    sigset_t request_;
    std::atomic<bool> leaving_{false};
    std::thread waiter_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const CrashOnRequest crashOnRequest;
    // Before any other thread starts, so that none of them takes the signal.
    const plat::TerminationSignals termination([](int) {
        plat::RunLoop::main().perform([] {
            AppStatusStatistics::exit();
            plat::RunLoop::main().stop();
        });
    });
    if (!CrashMarker::shared().open(CrashMarker::markerFile())) return 1;
    UncaughtExceptionCatcher::shared();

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
