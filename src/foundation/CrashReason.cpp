#include "foundation/CrashReason.h"

const char* crashReasonForSignal(int signalNumber) noexcept {
    // Numbered as the reasons were first recorded; 7, 12 and 14 have none.
    static constexpr const char* kReasons[] = {"SIGILL", "SIGTRAP", "SIGABRT", "", "SIGFPE", "SIGKILL",
                                               "SIGBUS", "SIGSEGV", "",        "SIGPIPE", "",
                                               "SIGTERM"};
    if (signalNumber < 4 || signalNumber > 15) return "";
    return kReasons[signalNumber - 4];
}
