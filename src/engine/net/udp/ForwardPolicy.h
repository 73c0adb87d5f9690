#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>
#include <functional>

namespace communicate::detail {

/// Decides whether a forward request may be sent on to `target`:`port`;
/// `ownPort` is the port the channel listens on.
using ForwardPolicy = std::function<bool(const TInAddr& target, std::int32_t port, std::int32_t ownPort)>;

/// Anyone may aim a forward request, so it never goes to this host's own
/// channel, to loopback, the unspecified or limited-broadcast address,
/// multicast, or port 0.
bool IsForwardTargetAllowed(const TInAddr& target, std::int32_t port, std::int32_t ownPort);

}  // namespace communicate::detail
