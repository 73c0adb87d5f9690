#pragma once

/// The crash reason of a signal: "SIGILL", "SIGTRAP", "SIGABRT", "SIGFPE",
/// "SIGKILL", "SIGBUS", "SIGSEGV", "SIGPIPE" or "SIGTERM" for 4, 5, 6, 8, 9,
/// 10, 11, 13 and 15; the empty text for any other number. Async-signal-safe.
const char* crashReasonForSignal(int signalNumber) noexcept;
