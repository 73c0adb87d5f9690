#pragma once

#include <atomic>
#include <exception>
#include <string_view>
#include <sys/types.h>

/// Turns a fatal signal or an uncaught exception into one error record of
/// module "UncaughtExceptionHandlerLog" and a crash mark, then lets the
/// process die of it, so that its exit status shows the crash: the signal is
/// raised again with its default action, an exception ends in SIGABRT.
///
/// Threads: runs on the thread that crashed. A second thread that crashes
/// meanwhile waits for the first to end the process; a crash inside the
/// handler ends it at once.
class UncaughtExceptionHandler {
public:
    static UncaughtExceptionHandler& shared();

    /// From a signal handler; async-signal-safe. Returns with the signal
    /// raised again and pending, so the process ends as the handler returns.
    /// Nothing on this path may be `[[noreturn]]`: AddressSanitizer's hook
    /// before such a call allocates when it runs on a signal stack, and the
    /// interrupted thread may hold the allocator's lock.
    void handleException(int signalNumber) noexcept;
    /// From the terminate handler; `exception` may be empty.
    [[noreturn]] void handleException(const std::exception_ptr& exception) noexcept;

    /// Counts the crash and keeps its reason for the next start.
    void AppStatusStatisticsExceptionHandler(std::string_view reason) noexcept;

private:
    /// False when another crash is already being handled.
    bool enter() noexcept;
    static void raiseWithDefaultAction(int signalNumber) noexcept;

    std::atomic<pid_t> handlingThread_{0};
};
