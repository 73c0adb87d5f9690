#pragma once

#include "platform/subscription/Subscription.h"

#include <functional>
#include <string>
#include <string_view>

namespace plat {

/// Writes a line to the system log (syslog(3), ident "plimo", facility
/// user) and hands it to every installed capture sink. Callers log no
/// secrets here: the system log is readable by the administrator.
/// Safe from any thread.
void systemLog(std::string_view text);

/// Installs a sink that receives every later line, on the logging thread,
/// until the subscription ends. For tests that check what was logged. Sinks
/// run one at a time under a lock: a sink must not log or change the sinks.
[[nodiscard]] Subscription addSystemLogSink(std::function<void(const std::string&)> sink);

}  // namespace plat
