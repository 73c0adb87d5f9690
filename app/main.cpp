#include "platform/desktop/DesktopBackend.h"
#include "platform/system/SystemLog.h"
#include "shell/ApplicationMain.h"

#include <signal.h>

#include <cstdio>
#include <string>

namespace {

// The earliest code of the program, run before the initialisers of the
// libraries it links: from here on SIGINT and SIGTERM wait, blocked, for the
// watcher that `applicationMain` installs first of all, instead of killing
// the process during its start. Threads that initialisers start inherit the
// mask, so none of them takes the signals either.
void blockTerminationSignals(int, char**, char**) {
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGINT);
    ::sigaddset(&signals, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kBlockTerminationSignals)(int, char**, char**) =
    blockTerminationSignals;

}  // namespace

int main(int argc, char** argv) {
    std::string why;
    // GTK starts on this, the main thread; the termination signals stay
    // blocked for the threads it starts.
    const auto desktop = argc == 1 ? plat::DesktopBackend::choose(why) : nullptr;
    if (argc == 1 && !desktop) {
        std::fprintf(stderr, "plimo: running headless: %s\n", why.c_str());
        plat::systemLog("running headless: " + why);
    }
    return applicationMain(argc, argv);
}
