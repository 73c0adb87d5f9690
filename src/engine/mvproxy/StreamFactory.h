#pragma once

#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamAutoPtr.h"

#include <functional>
#include <utility>

/// Gives a video source its stream: (stream, true) hands one over, (none,
/// true) means not yet (asked again on a later tick), and a false flag means
/// no stream can be had, which fails the source's requests with 502.
/// Called on the network worker with no lock of the proxy held, so it may
/// take locks of its own.
using StreamFactory = std::function<std::pair<engine::StreamAutoPtr<engine::NetStreamObject>, bool>()>;
