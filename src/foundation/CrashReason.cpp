/*
 * Maps signal numbers to string literals through a plain switch; literals live as long as the
 * process, so callers may keep a view of the result.
 */
#include "foundation/CrashReason.h"

#include <csignal>

const char* crashReasonForSignal(int signalNumber) noexcept {
    switch (signalNumber) {
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        case SIGKILL: return "SIGKILL";
        case SIGBUS: return "SIGBUS";
        case SIGSEGV: return "SIGSEGV";
        case SIGPIPE: return "SIGPIPE";
        case SIGTERM: return "SIGTERM";
        default: return "";
    }
}
