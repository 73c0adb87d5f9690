#pragma once

#include <sys/socket.h>

namespace plat {

/// Whether `address` is a public unicast address of another host, one that
/// anyone outside may be sent to: never this host (any of its interface
/// addresses, or a broadcast address of its networks), loopback, private,
/// carrier-grade NAT, link-local (cloud metadata services live there),
/// unique-local, reserved, benchmarking or documentation ranges, multicast
/// or broadcast. An IPv6 address that carries an IPv4 one (mapped, NAT64,
/// 6to4) is judged by that IPv4 address; other IPv6 addresses must be global
/// unicast (2000::/3). Families other than IPv4 and IPv6 are not public.
///
/// `address` is a sockaddr_in or sockaddr_in6, as its family says.
/// Threads: any.
bool isPublicUnicastAddress(const sockaddr& address);

}  // namespace plat
