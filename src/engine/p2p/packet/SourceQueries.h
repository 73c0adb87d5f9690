#pragma once

#include "engine/net/common/Hash.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Source queries to resource servers: the short (257) and full (299) queries
// of the first family and the query of the second family (600).
namespace mobilep2p::push {

inline constexpr std::uint16_t kIdSourceQuery = 257;
inline constexpr std::uint16_t kIdSourceQueryEx = 299;
inline constexpr std::uint16_t kIdSourceQueryV2 = 600;

/// The fields of the full queries. Their meaning lies with the resource
/// server; a field that both queries carry is the same value in each, cut to
/// the width of the query's field.
struct SourceQuery {
    std::uint32_t appVersion = 0;
    std::uint32_t requesterId = 0;
    std::uint16_t option = 0;
    std::uint8_t downloadKind = 0;
    std::uint8_t appShortValue = 0;
    std::string appText;
    std::string machineId;
    std::uint16_t appId = 0;
    std::uint8_t natType = 0;
    std::array<std::uint8_t, 16> hash{};
    std::string text1;
    std::string text2;
    std::uint32_t value1 = 0;
    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
    std::string text3;
    std::string text4;
    std::string idText;
    std::string text5;
    std::uint32_t value2 = 0;
    std::string text6;
    std::array<std::uint64_t, 2> appPair{};
    std::uint64_t requesterId64 = 0;
    std::vector<std::uint8_t> appList;
};

std::vector<std::uint8_t> BuildSourceQuery(common::HashBytes hash, std::uint8_t natType);
/// Empty when the texts do not fit into the packet's 1024 bytes.
std::vector<std::uint8_t> BuildSourceQueryEx(const SourceQuery& query);
/// Empty when the texts and the app list do not fit into the packet's 2048
/// bytes.
std::vector<std::uint8_t> BuildSourceQueryV2(const SourceQuery& query);

}  // namespace mobilep2p::push
