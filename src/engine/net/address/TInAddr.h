#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace communicate {

/// Address families as this library stores and sends them. They are the
/// values of the platform the peers were written for; IPv6 differs from
/// Linux's AF_INET6, so sockets translate at the system-call edge
/// (`SystemAddress.h`).
inline constexpr std::uint16_t kFamilyIPv4 = 2;
inline constexpr std::uint16_t kFamilyIPv6 = 30;

/// One IPv4 or IPv6 address, a plain value copied freely. For IPv4 the first
/// four bytes hold the address in network byte order and the rest are zero.
struct TInAddr {
    std::uint16_t family = kFamilyIPv4;
    std::array<std::uint8_t, 16> address{};

    /// IPv6 text, dotted quad, or an empty text for any other family.
    std::string ToString() const;
    /// True when the address is unset: an unknown family, or all-zero bytes.
    /// A lookup that failed answers such an address.
    bool IsAny() const;

    /// Family IPv4 and the system's dotted-quad parse (inet_addr): a text
    /// that is no address gives 255.255.255.255.
    static TInAddr FromIPv4String(const std::string& text);

    bool operator==(const TInAddr&) const = default;
};

/// An address and a port in host byte order.
struct TSockAddr {
    TInAddr addr;
    std::int32_t port = 0;

    bool operator==(const TSockAddr&) const = default;
};

}  // namespace communicate
