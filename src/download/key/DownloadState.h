#pragma once

#include "engine/download/core/DownTaskState.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>

// The state dictionary of a download: {"state": engine task state,
// "error": engine error code}. A failed cloud-file tracker request reports
// {"state": 4, "error": description text, "error_code": code} instead, so
// every reader takes the code through this one rule.

/// The "state" entry of a state dictionary; none when it is no number a task
/// state can have.
std::optional<engine::DownTaskState> taskStateOf(const plat::Value& entry);

/// "error" when it is a number, else "error_code" when that is a number,
/// else 0.
std::int64_t errorCodeOfState(const plat::Value& state);
