#pragma once

#include "platform/value/Value.h"

#include <cstdint>

// The state dictionary of a download: {"state": engine task state,
// "error": engine error code}. A failed cloud-file tracker request reports
// {"state": 4, "error": description text, "error_code": code} instead, so
// every reader takes the code through this one rule.

/// The engine task states that end a download.
constexpr std::int64_t kFailedDownloadState = 4;
constexpr std::int64_t kFinishedDownloadState = 5;

/// "error" when it is a number, else "error_code" when that is a number,
/// else 0.
std::int64_t errorCodeOfState(const plat::Value& state);
