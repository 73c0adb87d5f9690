#pragma once

#include "platform/graphics/Color.h"
#include "platform/notify/Observable.h"
#include "platform/subscription/Subscription.h"

#include <functional>
#include <memory>
#include <optional>

/// The now-playing page's lyric colour: empty until the user's colour is
/// known. Shared, so that a follower may outlive the page.
using PortraitFontColor = plat::Observable<std::optional<plat::Color>>;

/// Calls `apply` with `colour`'s value at once when it has one, and again
/// with every colour it takes later, until the subscription ends. Without a
/// colour nothing is called.
///
/// Thread contract: main thread only.
plat::Subscription followPortraitFontColor(const std::shared_ptr<PortraitFontColor>& colour,
                                           std::function<void(const plat::Color&)> apply);
