#pragma once

#include "platform/value/Value.h"
#include "platform/web/WebView.h"

#include <cstdint>
#include <optional>

class ProgressCmdDelegate;

/// The system log line of a message without "cmd" or "subCmd".
inline constexpr const char* kPageCommandNumberError = "解析命令号出错";

/// The integer value of a page's "cmd" or "subCmd" as routing reads it: a
/// number or numeric text ("5", "05", "5.0", "5e0") within the 64-bit
/// range, reals cut toward zero; nothing for anything else.
std::optional<std::int64_t> pageCommandNumber(const plat::Value& value);

/// A page host's handling of a bridge message once its page is known to be
/// trusted. `CommonCmd::RegisterCommands` gives `sender` the native-to-page
/// numbers the page registered for and is answered at once; every other
/// message goes to the command chain with `sender`, and an answer the chain
/// gives at once goes to `reply`. A message without "cmd" or "subCmd" is
/// logged; numbers the page cannot mean route nowhere, as unknown ones do.
///
/// Thread contract: main thread only.
void routePageMessage(const plat::Value& message, const plat::ScriptReply& reply, ProgressCmdDelegate& sender);
