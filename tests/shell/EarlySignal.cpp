// Preloaded into the program by a test: raises the signal numbered by
// EARLY_SIGNAL from a library initialiser, that is while the program starts,
// before its main runs.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void raiseEarlySignal() {
    // To the process, as a signal from outside comes, not to this thread.
    if (const char* number = std::getenv("EARLY_SIGNAL")) ::kill(::getpid(), std::atoi(number));
}

}  // namespace
