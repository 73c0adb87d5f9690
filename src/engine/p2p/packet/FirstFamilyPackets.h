#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/Hash.h"
#include "engine/net/message/TMessage.h"
#include "engine/p2p/packet/TResponseBlockData.h"
#include "engine/p2p/packet/TResponseSetSumID.h"

#include <cstdint>
#include <span>
#include <vector>

// The peer messages of the first protocol family: connect (50), call-me
// (42), data request (52), connect reply (51) and block data (6).
namespace mobilep2p::push {

inline constexpr std::uint16_t kIdConnectRequestV1 = 50;
inline constexpr std::uint16_t kIdConnectReplyV1 = 51;
inline constexpr std::uint16_t kIdCallMeV1 = 42;
inline constexpr std::uint16_t kIdDataRequestV1 = 52;
inline constexpr std::uint16_t kIdBlockDataV1 = 6;

std::vector<std::uint8_t> BuildConnectRequestV1(std::uint32_t requesterId, common::HashBytes hash,
                                                std::uint32_t fileSize, std::uint8_t natType);

std::vector<std::uint8_t> BuildCallMeV1(std::uint32_t requesterId, common::HashBytes hash, std::uint32_t fileSize,
                                        const communicate::TInAddr& publicAddr, std::uint32_t publicPort,
                                        std::uint32_t targetPeerId);

/// At most 255 blocks are written.
std::vector<std::uint8_t> BuildDataRequestV1(std::uint32_t requesterId, common::HashBytes hash,
                                             std::span<const std::uint32_t> blocks);

/// Fills `reply` from a 51 message, its GBK name as UTF-8 (empty when not
/// valid GBK); a cut message leaves the rest zero.
void ParseConnectReplyV1(const communicate::TMessage& message, plimo_p2p::detail::TResponseSetSumID& reply);

/// Fills `block` from a 6 message; false when it was cut.
bool ParseBlockDataV1(const communicate::TMessage& message, plimo_p2p::detail::TResponseBlockData& block);

}  // namespace mobilep2p::push
