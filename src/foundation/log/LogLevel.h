#pragma once

namespace applog {

/// Levels in the appender's numbering; the interface layer writes Debug, Info
/// and Error.
enum class LogLevel : int { Verbose = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5 };

}  // namespace applog
