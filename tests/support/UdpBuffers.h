#pragma once

// Socket buffers as a stock kernel grants them, for tests and benchmarks on a
// machine whose limits were raised; and the datagrams the system dropped for
// a full receive queue, to tell a slow client from a flooded one.
#include <cstdint>

namespace test {

/// net.core.rmem_max and wmem_max of a stock Debian kernel.
inline constexpr int kStockBufferLimit = 212992;

/// Caps the send and receive buffers of every UDP socket the process holds
/// now at `bytes`, as a kernel whose limits were `bytes` would have granted
/// them; sockets opened later keep what they get.
void capUdpBuffers(int bytes);

/// Datagrams dropped so far for a full receive queue by the UDP sockets
/// bound to `port`, IPv4 and IPv6.
std::uint64_t udpDrops(int port);

}  // namespace test
