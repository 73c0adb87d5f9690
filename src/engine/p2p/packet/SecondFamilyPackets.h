#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/Hash.h"
#include "engine/net/message/TMessage.h"
#include "engine/p2p/packet/PushRequest.h"
#include "engine/p2p/packet/TResponseBlockData.h"
#include "engine/p2p/packet/TResponseSetSumID.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The peer messages of the second protocol family: connect (2001), call-me
// (2002), connect reply (2003), data and push requests (2004 kinds 0 and 2),
// block data (2004 kind 1) and push data (2005 kind 3).
namespace mobilep2p::push {

inline constexpr std::uint16_t kIdConnectRequest = 2001;
inline constexpr std::uint16_t kIdCallMe = 2002;
inline constexpr std::uint16_t kIdConnectReply = 2003;
inline constexpr std::uint16_t kIdData = 2004;
inline constexpr std::uint16_t kIdPushData = 2005;
/// An extension tag by which a peer says that it supports push.
inline constexpr std::uint16_t kExtensionPush = 257;

/// At most 255 extension tags are written.
std::vector<std::uint8_t> BuildConnectRequest(std::uint64_t sequence, common::HashBytes hash, std::uint64_t fileSize,
                                              std::uint64_t peerId, std::uint8_t natType,
                                              std::span<const std::uint16_t> extensionTags, std::uint64_t token);

/// The connect request for a peer behind the relay, carrying the requester's
/// public address so that the peer can answer directly.
std::vector<std::uint8_t> BuildCallMe(std::uint64_t sequence, common::HashBytes hash, std::uint64_t fileSize,
                                      std::uint64_t peerId, const communicate::TInAddr& publicAddr,
                                      std::uint16_t publicPort, std::uint8_t natType,
                                      std::span<const std::uint16_t> extensionTags, std::uint64_t token);

/// Kind 0 (at most 255 blocks are written) without a push request; kind 2
/// with one, which is empty when the push request exceeds its limits.
std::vector<std::uint8_t> BuildDataRequest(std::uint64_t sequence, common::HashBytes hash, std::uint64_t peerId,
                                           std::span<const std::uint32_t> blocks, std::uint64_t echoToken,
                                           std::uint32_t receivedKiB, const std::optional<PushRequest>& pushRequest);

/// Fills `reply` from a 2003 message; a cut message leaves the rest zero.
void ParseConnectReply(const communicate::TMessage& message, plimo_p2p::detail::TResponseSetSumID& reply);

/// Fills `block` from block data or push data, told apart by the kind byte
/// whatever the message id. False for another kind and for a cut message.
bool ParseBlockData(const communicate::TMessage& message, plimo_p2p::detail::TResponseBlockData& block);

}  // namespace mobilep2p::push
