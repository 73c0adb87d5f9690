#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace common {

/// Receives the log lines of the network, download and peer-to-peer code:
/// (message, tag, level) and an integer result handed back to the caller.
using LogCallback = std::function<int(std::string_view message, std::string_view tag, std::uint8_t level)>;

/// Installs the one log callback; an empty function removes it. The
/// application installs none, so the lines are dropped.
/// Thread contract: may be called from any thread; a line being logged on
/// another thread may still reach the callback that was replaced.
void SetLogCallback(LogCallback callback);

/// Hands the line to the installed callback and returns its result; 0 and
/// nothing else when none is installed. Safe from any thread; the callback
/// runs on the calling thread without any lock held.
int Log(std::string_view message, std::string_view tag, std::uint8_t level);

}  // namespace common
