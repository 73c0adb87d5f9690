#pragma once

#include "platform/graphics/Color.h"
#include "platform/subscription/Subscription.h"

#include <functional>

/// Calls `apply` with the now-playing page's lyric colour at once when the
/// page has one, and again with every colour it takes later, until the
/// subscription ends. Without a page nothing is called.
///
/// Thread contract: main thread only.
plat::Subscription followPortraitFontColor(std::function<void(const plat::Color&)> apply);
