#pragma once

#include <string_view>

namespace plat {

/// Reachability from the kernel's route tables, as /proc/net/route and
/// /proc/net/ipv6_route print them: 1 (wide area) when the first default
/// route found goes through an interface whose name starts with "wwan", 2
/// (local network) for any other default route, 0 when there is none.
/// Routes that are down or reject traffic, and the loopback interface's,
/// do not count.
int routeTableStatus(std::string_view ipv4Table, std::string_view ipv6Table);

/// The same from the running system's tables; -1 when neither can be read.
int currentRouteTableStatus();

}  // namespace plat
