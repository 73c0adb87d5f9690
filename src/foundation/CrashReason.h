#pragma once

/// The crash reason of a signal: "SIGILL", "SIGTRAP", "SIGABRT", "SIGFPE",
/// "SIGKILL", "SIGBUS", "SIGSEGV", "SIGPIPE" or "SIGTERM" for those signals
/// (this system's numbers); the empty text for any other. Async-signal-safe.
const char* crashReasonForSignal(int signalNumber) noexcept;
