#pragma once

#include "engine/net/address/TInAddr.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace communicate::detail {

// The SOCKS5 requests this client sends and the checks of the proxy's
// replies, apart from the socket so that they can be fuzzed.

inline constexpr std::uint8_t kSocksVersion = 5;
inline constexpr std::uint8_t kMethodNone = 0;
inline constexpr std::uint8_t kMethodUserPassword = 2;
inline constexpr std::int32_t kMethodReplySize = 2;
inline constexpr std::int32_t kUserPasswordReplySize = 2;
inline constexpr std::int32_t kAssociateRequestSize = 10;
inline constexpr std::int32_t kAssociateReplySize = 10;
/// User and password each carry a one-byte length.
inline constexpr std::size_t kMaxCredentialSize = 255;
inline constexpr std::size_t kMaxUserPasswordRequest = 3 + 2 * kMaxCredentialSize;

using UserPasswordRequest = std::array<std::uint8_t, kMaxUserPasswordRequest>;

/// The method offers: no authentication alone, or with user/password too.
inline constexpr std::array<std::uint8_t, 3> kOfferNoAuthentication = {kSocksVersion, 1, kMethodNone};
inline constexpr std::array<std::uint8_t, 4> kOfferUserPassword = {kSocksVersion, 2, kMethodNone, kMethodUserPassword};
/// The user/password sub-negotiation; nothing when either is too long.
std::optional<std::int32_t> BuildUserPasswordRequest(std::string_view user, std::string_view password,
                                                     UserPasswordRequest& out);
/// UDP ASSOCIATE for an IPv4 target, port in host order.
std::array<std::uint8_t, kAssociateRequestSize> BuildAssociateRequest(const TInAddr& target, std::int32_t port);

/// The proxy chose `method`. Byte 0 is not read: proxies differ there.
bool IsMethodAccepted(const std::uint8_t* reply, std::int32_t length, std::uint8_t method);
/// The proxy accepted the user and password.
bool IsUserPasswordAccepted(const std::uint8_t* reply, std::int32_t length);
/// The relay of a successful association: an IPv4 reply whose address and
/// port are both set; nothing for any other reply.
std::optional<TSockAddr> ReadAssociateReply(const std::uint8_t* reply, std::int32_t length);

}  // namespace communicate::detail
