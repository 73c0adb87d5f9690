/*
 * Reads task state and error code from a report's state dictionary without trusting the entries'
 * types.
 */
#include "download/key/DownloadState.h"

#include <limits>

std::optional<engine::DownTaskState> taskStateOf(const plat::Value& entry) {
    const std::int64_t number = entry.toInt(-1);
    // Checked before the cast to the enumeration: -1, the fallback, and 4294967296 both give none.
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<engine::DownTaskState>(number);
}

std::int64_t errorCodeOfState(const plat::Value& state) {
    // A text is passed over: {"error": "text", "error_code": 7} gives 7.
    if (const plat::Value& error = state["error"]; error.isNumber()) return error.toInt();
    if (const plat::Value& code = state["error_code"]; code.isNumber()) return code.toInt();
    return 0;
}
