/*
 * Logs a fatal signal or uncaught exception, records its reason in the crash marker and then ends
 * the process by raising the signal with its default action. Both overloads pass through `enter`,
 * whose atomic thread id lets one thread do this work once while other crashing threads wait. The
 * signal path keeps to fixed buffers; the exception path builds strings, as it is called from the
 * terminate handler.
 */
#include "foundation/UncaughtExceptionHandler.h"

#include "foundation/CrashMarker.h"
#include "foundation/CrashReason.h"
#include "foundation/LogHelper.h"
#include "foundation/log/FixedText.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kUncaughtExceptionHandlerLogModule = "UncaughtExceptionHandlerLog";

std::string reasonOf(const std::exception_ptr& exception) {
    // std::terminate can run with no exception, for instance when a joinable std::thread is
    // destroyed, and rethrowing a null pointer is undefined.
    if (!exception) return "terminate called without an active exception";
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        // The text is copied into the returned string, because the exception may be gone once the
        // catch block ends.
        return e.what();
    } catch (...) {
        return "uncaught exception of unknown type";
    }
}

}  // namespace

UncaughtExceptionHandler& UncaughtExceptionHandler::shared() {
    static UncaughtExceptionHandler handler;
    return handler;
}

void UncaughtExceptionHandler::handleException(int signalNumber) noexcept {
    if (enter()) {
        const std::string_view reason = crashReasonForSignal(signalNumber);
        if (LogHelper::shouldLog(LogLevel::Error)) {
            applog::FixedText<256> message;
            message.append("Error:");
            message.append("A log has been caunght.:");
            message.append(reason);
            LogHelper::logFromSignalHandler(LogLevel::Error, kUncaughtExceptionHandlerLogModule, __FILE__, __LINE__,
                                            __func__, message.view());
        }
        // Outside the level check, so the crash is marked even when the log filter drops the
        // record.
        AppStatusStatisticsExceptionHandler(reason);
    }
    // Also reached when `enter` returns false: a second crash on the same thread skips the logging
    // and goes straight to the end.
    raiseWithDefaultAction(signalNumber);
}

void UncaughtExceptionHandler::handleException(const std::exception_ptr& exception) noexcept {
    if (enter()) {
        const std::string reason = reasonOf(exception);
        if (LogHelper::shouldLog(LogLevel::Error))
            LogHelper::logWithLevel(LogLevel::Error, kUncaughtExceptionHandlerLogModule, __FILE__, __LINE__, __func__,
                                    "Error:A log has been caunght.:" + reason);
        AppStatusStatisticsExceptionHandler(reason);
    }
    // The default action is restored before the raise, so SIGABRT does not come back through the
    // signal overload. The steps after it matter only if the process is still alive; the last one
    // exits with 128 + 6 = 134.
    raiseWithDefaultAction(SIGABRT);
    // A thread that blocks signals keeps it pending: let it through.
    sigset_t abortSignal;
    ::sigemptyset(&abortSignal);
    ::sigaddset(&abortSignal, SIGABRT);
    ::pthread_sigmask(SIG_UNBLOCK, &abortSignal, nullptr);
    ::_exit(128 + SIGABRT);
}

void UncaughtExceptionHandler::AppStatusStatisticsExceptionHandler(std::string_view reason) noexcept {
    CrashMarker::shared().record(reason);
}

bool UncaughtExceptionHandler::enter() noexcept {
    const pid_t self = ::gettid();
    // Zero stands for no handling thread, and a failed exchange puts the owner's id here. If
    // thread 10 crashes first, thread 11 reads 10 and waits below, while a new crash in 10 reads
    // its own id and returns false.
    pid_t expected = 0;
    if (handlingThread_.compare_exchange_strong(expected, self)) return true;
    if (expected == self) return false;  // crashed while handling: end now
    // pause returns after each handled signal, hence the loop.
    for (;;) ::pause();                  // the first crash ends the process
}

// Inside a handler its own signal is blocked, so the raised one stays pending and takes effect
// when the handler returns.
void UncaughtExceptionHandler::raiseWithDefaultAction(int signalNumber) noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    ::raise(signalNumber);
}
