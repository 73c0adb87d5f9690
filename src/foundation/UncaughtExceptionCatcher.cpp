/*
 * Routes uncaught exceptions and crash signals into UncaughtExceptionHandler. The constructor
 * first creates the singletons that the handlers use, then installs the terminate handler, the
 * alternate stack and the signal actions. This order has to stay, because a signal can arrive as
 * soon as its action is set.
 */
#include "foundation/UncaughtExceptionCatcher.h"

#include "foundation/CrashMarker.h"
#include "foundation/UncaughtExceptionHandler.h"
#include "foundation/log/LogAppender.h"

#include <signal.h>

#include <exception>

namespace {

constexpr int kCrashSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP};
constexpr std::size_t kAlternateStackSize = 64 * 1024;

// Static, because the system goes on using this memory after the constructor has returned.
alignas(16) char gAlternateStack[kAlternateStackSize];

void onCrashSignal(int signalNumber) { UncaughtExceptionHandler::shared().handleException(signalNumber); }

void onTerminate() { UncaughtExceptionHandler::shared().handleException(std::current_exception()); }

}  // namespace

UncaughtExceptionCatcher& UncaughtExceptionCatcher::shared() {
    static UncaughtExceptionCatcher catcher;
    return catcher;
}

UncaughtExceptionCatcher::UncaughtExceptionCatcher() {
    // Made here, never first inside a signal handler.
    UncaughtExceptionHandler::shared();
    CrashMarker::shared();
    applog::LogAppender::shared();
    std::set_terminate(onTerminate);

    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    // Without SA_ONSTACK the handler would run on the overflowed stack and fault again.
    action.sa_flags = SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (const int signalNumber : kCrashSignals) ::sigaction(signalNumber, &action, nullptr);

    // With SIGPIPE ignored, a write to a closed peer fails with EPIPE instead of ending the
    // process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}
