#pragma once

#include "platform/value/Value.h"

#include <string>
#include <string_view>

// The page side of the bridge, which our own pages carry: a loader that
// keeps the page's handlers by name, the handler "jsSupercall" that calls the
// page's `WebSupercall`, and `window.external.Supercall(data, callback)`,
// which posts to the native handler "Supercall" and calls back with its
// reply.

/// The loader followed by the page's setup, as one script.
const std::string& webViewBridgeScript();

/// The script that hands `message` to the page's handler `name`. The message
/// goes in as JSON text from our encoder, so no text of it can become code.
std::string webViewBridgeCall(std::string_view name, const plat::Value& message);
