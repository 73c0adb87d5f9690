#pragma once

/// Installs the crash handlers once for the life of the process: the
/// terminate handler for uncaught exceptions and the handlers of SIGABRT,
/// SIGILL, SIGSEGV, SIGFPE, SIGBUS and SIGTRAP, which run on an alternate
/// stack of the installing thread so that a stack overflow there is caught
/// too. SIGPIPE is ignored process-wide: a closed peer is not a crash.
///
/// Threads: `shared` from any thread; the first call installs.
class UncaughtExceptionCatcher {
public:
    static UncaughtExceptionCatcher& shared();

private:
    UncaughtExceptionCatcher();
};
