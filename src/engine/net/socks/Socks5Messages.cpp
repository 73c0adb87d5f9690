/*
 * Turns credentials and addresses into SOCKS5 request bytes and checks the proxy's replies,
 * without touching a socket or keeping state. Each reply check tests the length first, so a short
 * or empty reply is refused before any byte is read.
 */
#include "engine/net/socks/Socks5Messages.h"

#include <algorithm>

namespace communicate::detail {

namespace {

constexpr std::uint8_t kUserPasswordVersion = 1;
constexpr std::uint8_t kCommandUdpAssociate = 3;
constexpr std::uint8_t kAddressIPv4 = 1;
constexpr std::uint8_t kReplySucceeded = 0;

}  // namespace

std::optional<std::int32_t> BuildUserPasswordRequest(std::string_view user, std::string_view password,
                                                     UserPasswordRequest& out) {
    // A size of 256 would wrap to 0 in the one-byte length field. The limit also guarantees that
    // the copies below fit in `out`.
    if (user.size() > kMaxCredentialSize || password.size() > kMaxCredentialSize) return std::nullopt;
    auto at = out.begin();
    *at++ = kUserPasswordVersion;
    *at++ = static_cast<std::uint8_t>(user.size());
    at = std::copy(user.begin(), user.end(), at);
    *at++ = static_cast<std::uint8_t>(password.size());
    at = std::copy(password.begin(), password.end(), at);
    // Only this many bytes of the fixed array are meaningful: user "ab" with password "xyz" gives
    // 1, 2, a, b, 3, x, y, z, so 8.
    return static_cast<std::int32_t>(at - out.begin());
}

std::array<std::uint8_t, kAssociateRequestSize> BuildAssociateRequest(const TInAddr& target, std::int32_t port) {
    // The port goes out high byte first: 1080 becomes 4 and 56.
    return {kSocksVersion,
            kCommandUdpAssociate,
            0,
            kAddressIPv4,
            target.address[0],
            target.address[1],
            target.address[2],
            target.address[3],
            static_cast<std::uint8_t>(port >> 8),
            static_cast<std::uint8_t>(port)};
}

bool IsMethodAccepted(const std::uint8_t* reply, std::int32_t length, std::uint8_t method) {
    return length >= kMethodReplySize && reply[1] == method;
}

bool IsUserPasswordAccepted(const std::uint8_t* reply, std::int32_t length) {
    return length >= kUserPasswordReplySize && reply[1] == kReplySucceeded;
}

std::optional<TSockAddr> ReadAssociateReply(const std::uint8_t* reply, std::int32_t length) {
    if (length < kAssociateReplySize || reply[0] != kSocksVersion || reply[1] != kReplySucceeded) return std::nullopt;
    // Another address type would be read as garbage and every datagram sent
    // there.
    if (reply[3] != kAddressIPv4) return std::nullopt;
    TSockAddr relay;
    std::copy(reply + 4, reply + 8, relay.addr.address.begin());
    // The reverse of the request's split: bytes 4 and 56 give 4 * 256 + 56 = 1080.
    relay.port = reply[8] << 8 | reply[9];
    if (relay.addr.IsAny() || relay.port == 0) return std::nullopt;
    return relay;
}

}  // namespace communicate::detail
