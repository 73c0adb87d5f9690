#include <signal.h>

namespace {

// The earliest code of the program, run before the initialisers of the
// libraries it links: from here on SIGINT and SIGTERM wait, blocked, for the
// watcher that `applicationMain` installs first of all, instead of killing
// the process during its start. Threads that initialisers start inherit the
// mask, so none of them takes the signals either, and so does the program
// that an exec turns this process into.
void blockTerminationSignals(int, char**, char**) {
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGINT);
    ::sigaddset(&signals, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kBlockTerminationSignals)(int, char**,
                                                                                     char**) = blockTerminationSignals;

}  // namespace
