#pragma once

namespace PlimoPlayer {

/// Levels of the device log.
enum DeviceLogLevel { kDeviceLogTrace = 0, kDeviceLogInfo = 1, kDeviceLogError = 2 };

/// Opens the device log at `path` (emptied) when none is open yet, telling
/// the standard error stream how that went; `level` becomes the threshold
/// either way.
void openDeviceLog(int level, const char* path);

/// Writes one line when the log is open and `level` reaches the threshold,
/// flushed at once. `source` names the code that logs, `function` the
/// function; the message is cut at 511 characters.
void deviceLog(int level, const char* source, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/// The sources that write to the device log.
inline constexpr const char* kRpcLogSource = "TonraRPC";
inline constexpr const char* kPlayerLogSource = "TonraPlayer";

/// Makes the log exist for as long as the caller: objects that log from
/// their destructor call this before they are made.
void keepDeviceLog();

}  // namespace PlimoPlayer

// Logs from the current function.
#define DEVICE_LOG(source, level, ...) ::PlimoPlayer::deviceLog(level, source, __func__, __VA_ARGS__)
