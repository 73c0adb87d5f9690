#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>
#include <functional>

namespace communicate::detail {

/// Decides whether a forward request may be sent on to `target`:`port`.
using ForwardPolicy = std::function<bool(const TInAddr& target, std::int32_t port)>;

/// Anyone may aim a forward request, so it goes only to a public unicast
/// IPv4 address: never to this host (any of its addresses, on any port), to
/// loopback, private, carrier-grade NAT, link-local (cloud metadata
/// services live there), reserved or documentation ranges, to multicast or
/// to a broadcast address of this host's networks, nor to port 0.
bool IsForwardTargetAllowed(const TInAddr& target, std::int32_t port);

}  // namespace communicate::detail
