#pragma once

#include "engine/net/address/TInAddr.h"

#include <sys/socket.h>

#include <cstdint>

namespace communicate {

// The edge between this library's address values and the system's socket
// calls. Only here are family numbers translated.

/// AF_INET or AF_INET6 for a stored family; AF_UNSPEC for any other.
int ToSystemFamily(std::uint16_t family);
/// The stored family for AF_INET or AF_INET6; 0 (no address) for any other.
std::uint16_t FromSystemFamily(int systemFamily);

/// Fills `out` with the socket address of `addr` and `port` (host order) and
/// returns its length; 0 when the family is unknown.
socklen_t ToSockaddr(const TInAddr& addr, std::int32_t port, sockaddr_storage& out);
/// Reads an IPv4 or IPv6 socket address; false for any other family.
bool FromSockaddr(const sockaddr* in, TInAddr& addr, std::int32_t& port);

}  // namespace communicate
