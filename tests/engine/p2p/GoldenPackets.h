/*
 * Supplies tests with reference packets produced by a Python script, and with ways to feed them to
 * parsers. The script prints pairs of name and hex text; the first lookup runs it and parses them
 * into a map that later lookups share. From there a packet can be shortened or wrapped as a
 * received message.
 */
#pragma once

#include "engine/net/message/TMessage.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test {

using PacketBytes = std::vector<std::uint8_t>;

/// The inputs that packet_golden.py writes its packets from.
inline const std::array<std::uint8_t, 16> kGoldenHash = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                                         0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

/// The packets of packet_golden.py by name, read once per process.
inline const std::map<std::string, PacketBytes>& GoldenPackets() {
    static const std::map<std::string, PacketBytes> packets = [] {
        const ProcessResult result = runProcess({"python3", "-S", P2P_TEST_DIR "/packet_golden.py"});
        // EXPECT, since ASSERT returns without a value and cannot be used in a lambda that returns
        // the map.
        EXPECT_EQ(result.exitCode, 0) << "packet_golden.py failed";
        std::map<std::string, PacketBytes> parsed;
        std::istringstream lines(result.output);
        std::string name, hex;
        while (lines >> name >> hex) {
            PacketBytes bytes;
            // Two digits make one byte: "A0A1" gives 0xA0 at i = 0 and 0xA1 at i = 2. A single
            // digit left at the end is dropped.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            parsed[name] = bytes;
        }
        return parsed;
    }();
    return packets;
}

inline PacketBytes Golden(const std::string& name) {
    const auto found = GoldenPackets().find(name);
    EXPECT_NE(found, GoldenPackets().end()) << "no golden packet " << name;
    return found == GoldenPackets().end() ? PacketBytes() : found->second;
}

/// A received message as the network object fills it, from 192.0.2.9:6000.
inline communicate::TMessage ReceivedMessage(const PacketBytes& bytes) {
    communicate::TMessage message;
    const auto length = static_cast<std::int32_t>(bytes.size());
    // data() of an empty vector may be null, so an empty packet passes a valid pointer with length
    // 0.
    message.Assign(bytes.empty() ? reinterpret_cast<const std::uint8_t*>("") : bytes.data(), length, 0, length);
    message.packetId = 0x7766554433221100;
    message.source = {communicate::TInAddr::FromIPv4String("192.0.2.9"), 6000};
    return message;
}

inline PacketBytes CutTo(PacketBytes bytes, std::size_t length) {
    // The minimum keeps resize from padding a shorter packet with zeros.
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

}  // namespace test
