/*
 * Checks the wire format byte by byte, then the exchange of one request and its answer over a
 * socket pair. Requests are serialised into plain byte vectors and compared at fixed offsets;
 * results are built as 512-byte packets and parsed back. The executor is a single shared object
 * that works on whatever descriptor it was last given, so each exchange test lends it one end of a
 * pair and takes it back at the end. Where a call needs answers, a thread plays the device,
 * because the call blocks until it has its result or fails.
 */
#include "engine/media/device/RPCExecutor.h"
#include "engine/media/device/RPCResult.h"
#include "engine/media/device/TonraRequests.h"

#include "support/FakeTonraDevice.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace PlimoPlayer;

namespace {

// Copying the bytes avoids a misaligned read. They are taken in the host's order, so the expected
// values hold on a little-endian machine, and the caller must leave four bytes after the offset.
std::int32_t tonraLe32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Gives the bytes without padding, so tests can check the exact length of a request. The executor
// pads to a whole packet when it sends.
std::vector<std::uint8_t> serialized(const TonraRPC& request) {
    RPCWriteBuffer writer(RPC_PACKET_SIZE);
    request.serialize(writer);
    return writer.take_data();
}

// A connected socket pair: the executor talks on one end, the test's
// misbehaving device on the other.
class TonraSocketPair {
public:
    TonraSocketPair() {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_);
        RPCExecutor::shared().set_fd(fds_[0]);
    }
    // The executor lets go of the descriptor before it is closed. The system may give the same
    // number to the next socket, and the shared executor would then talk on a stranger's
    // connection.
    ~TonraSocketPair() {
        RPCExecutor::shared().set_fd(-1);
        ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    int device() const { return fds_[1]; }
    void closeDevice() {
        ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    // The pair keeps ownership of both ends; the executor only borrows the first.
    int fds_[2] = {-1, -1};
};

void tonraSend(int fd, const std::vector<std::uint8_t>& bytes) {
    // With MSG_NOSIGNAL a closed other end makes send fail and the assertion report it, instead of
    // a signal ending the whole test program.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

}  // namespace

TEST(TonraProtocolTest, BuffersWriteAndReadLittleEndianAndRefuseReadsPastTheEnd) {
    RPCWriteBuffer writer(64);
    writer.write_int8(-2);
    writer.write_int16(0x1234);
    writer.write_int32(-3);
    writer.write_int64(0x0102030405060708);
    writer.write_bytes("ab", 2);
    // The buffer holds 64 bytes, offsets 0 to 63, so 64 itself is refused and the position stays
    // usable.
    EXPECT_FALSE(writer.seek(64));
    // The writes so far fill 17 bytes. Moving to 20 leaves a gap at 17 to 19 that must come out as
    // zeros, and the next byte makes the length 21.
    ASSERT_TRUE(writer.seek(20));
    writer.write_int8(9);
    const std::vector<std::uint8_t> bytes = writer.take_data();
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xFE, 0x34, 0x12, 0xFD, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5,
                                                4,    3,    2,    1,    'a',  'b',  0,    0, 0, 9}));
    EXPECT_TRUE(writer.take_data().empty());  // handed over once

    RPCReadBuffer reader(bytes.data(), bytes.size());
    std::int8_t c = 0;
    std::int16_t s = 0;
    std::int32_t i = 0;
    std::int64_t l = 0;
    std::vector<std::uint8_t> block;
    // The chain of && keeps the reads in the order of the writes and stops at the first that
    // fails.
    ASSERT_TRUE(reader.read_char(c) && reader.read_int16(s) && reader.read_int32(i) && reader.read_int64(l));
    EXPECT_EQ(c, -2);
    EXPECT_EQ(s, 0x1234);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(l, 0x0102030405060708);
    EXPECT_FALSE(reader.read_bytes(7, block));  // six bytes are left
    EXPECT_FALSE(reader.read_int64(l));
    // A refused read consumes nothing: 15 of the 21 bytes were read before, and 6 are still there
    // after two failed attempts.
    EXPECT_EQ(reader.remaining(), 6u);
    ASSERT_TRUE(reader.read_bytes(6, block));
    EXPECT_EQ(block, (std::vector<std::uint8_t>{'a', 'b', 0, 0, 0, 9}));
    EXPECT_FALSE(reader.read_char(c));
}

TEST(TonraProtocolTest, RequestsCarryTheirHeaderMethodAndTaggedArguments) {
    struct Case {
        std::function<std::vector<std::uint8_t>()> make;
        std::int32_t pkttype;
        std::int32_t methodid;
        // Each value is preceded by its own tag word, 3 for a 32-bit integer, so the five
        // arguments of the open request take ten words.
        std::vector<std::int32_t> arguments;  // tag, value pairs from offset 40
    };
    const Case cases[] = {
        {[] { return serialized(RPCIsDeviceReady()); }, 0, 0, {}},
        {[] { return serialized(RPCGetFirmwareVersion()); }, 0, 5, {}},
        {[] { return serialized(RPCSetES9018SIIRBW(2)); }, 0, 8, {3, 2}},
        {[] { return serialized(RPCSetES9018SRFSPD(1)); }, 0, 10, {3, 1}},
        {[] { return serialized(RPCOpenAudioDevice(1, 2822400, 2, 1, 705600)); },
         1,
         0,
         {3, 1, 3, 2822400, 3, 2, 3, 1, 3, 705600}},
        {[] { return serialized(RPCCloseAudioDevice()); }, 1, 1, {}},
        {[] { return serialized(RPCResetAudioDMABuffer()); }, 1, 2, {}},
        {[] { return serialized(RPCGetDMABufferAvailable()); }, 1, 3, {}},
        {[] { return serialized(RPCPauseOutputDMA()); }, 1, 5, {}},
        {[] { return serialized(RPCResumeOutputDMA()); }, 1, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.methodid);
        const std::vector<std::uint8_t> bytes = c.make();
        // The list already includes the tags, so it counts words: the open request is 40 + 4 * 10
        // = 80 bytes long.
        ASSERT_EQ(bytes.size(), 40 + 4 * c.arguments.size());
        EXPECT_EQ(std::memcmp(bytes.data(), "tNrX", 4), 0);
        EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8)),
                  (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x01}));
        EXPECT_EQ(tonraLe32(bytes, 8), c.pkttype);
        EXPECT_EQ(tonraLe32(bytes, 16), 16351);
        // The combined value is zero only if all three words are.
        EXPECT_EQ(tonraLe32(bytes, 20) | tonraLe32(bytes, 24) | tonraLe32(bytes, 28), 0);
        // Zero at offset 32 marks a call. Parsing a result refuses a packet with this value.
        EXPECT_EQ(tonraLe32(bytes, 32), 0);
        EXPECT_EQ(tonraLe32(bytes, 36), c.methodid);
        for (std::size_t i = 0; i < c.arguments.size(); ++i) EXPECT_EQ(tonraLe32(bytes, 40 + 4 * i), c.arguments[i]);
    }
}

TEST(TonraProtocolTest, AudioBlockSitsAfterItsCountAndTheLargestFitsOnePacket) {
    std::vector<std::uint8_t> audio(16256);
    // The values run from 1 to 253 and are never zero, so audio bytes cannot be confused with zero
    // filling.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i % 253 + 1);
    const std::vector<std::uint8_t> bytes = serialized(RPCWritePCMDataToDMA(audio));
    // The audio starts at 52: 40 bytes of header and method, a tagged count of 8, and the tag 11
    // of the block. 52 + 16256 = 16308.
    ASSERT_EQ(bytes.size(), 16308u);
    EXPECT_EQ(tonraLe32(bytes, 8), 1);
    EXPECT_EQ(tonraLe32(bytes, 36), 4);
    EXPECT_EQ(tonraLe32(bytes, 40), 3);
    EXPECT_EQ(tonraLe32(bytes, 44), 16256);
    EXPECT_EQ(tonraLe32(bytes, 48), 11);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin() + 52));

    // The limit follows from the same layout: 52 + 16331 = 16383 bytes.
    const std::vector<std::uint8_t> largest(RPCWritePCMDataToDMA::kMaxBlock);
    EXPECT_EQ(RPCWritePCMDataToDMA::kMaxBlock, 16331);
    EXPECT_EQ(serialized(RPCWritePCMDataToDMA(largest)).size(), 16383u);
}

TEST(TonraProtocolTest, ResultValuesTakeTheWidthOfTheirType) {
    struct Case {
        std::int32_t retType;
        std::int64_t sent;
        int sentBytes;
        std::int64_t expected;  // over a value that held all ones before
    };
    // Only as many low bytes as the type has are replaced. A one-byte 0x01 over all ones gives
    // 0xFFFFFFFFFFFFFF01, which is -256 | 0x01. Types 5, 8 and 77 still parse but leave the value
    // alone, hence -1.
    const Case cases[] = {
        {0, 0x01, 1, -256 | 0x01},
        {1, 0x01, 1, -256 | 0x01},
        {9, 0x7F, 1, -256 | 0x7F},
        {2, 0x1234, 2, static_cast<std::int64_t>(0xFFFFFFFFFFFF1234)},
        {3, 0x02000014, 4, static_cast<std::int64_t>(0xFFFFFFFF02000014)},
        {4, 0x0102030405060708, 8, 0x0102030405060708},
        {5, 0x55, 1, -1},
        {8, 0x55, 1, -1},
        {77, 0x55, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retType);
        const std::vector<std::uint8_t> packet = test::tonraResult(4, c.retType, c.sent, c.sentBytes);
        RPCResult result;
        // All ones make untouched bytes visible; starting from zero, a value written too narrow
        // would look right.
        result.value = -1;
        RPCReadBuffer reader(packet.data(), packet.size());
        ASSERT_TRUE(result.parse(reader));
        EXPECT_EQ(result.methodid, 4);
        EXPECT_EQ(result.value, c.expected);
    }
    // The firmware's version: its bytes from the most significant down.
    const std::vector<std::uint8_t> version = test::tonraInt(5, 0x02000014);
    RPCResult result;
    RPCReadBuffer reader(version.data(), version.size());
    ASSERT_TRUE(result.parse(reader));
    // Unsigned, so that the shift by 24 brings in zeros even when the top byte is 0x80 or more.
    const auto v = static_cast<std::uint32_t>(result.int32Value());
    EXPECT_EQ(std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v >> 8 & 0xFF) +
                  "." + std::to_string(v & 0xFF),
              "2.0.0.20");
}

TEST(TonraProtocolTest, ResultsThatAreNotResultsOrAreCutShortFailToParse) {
    std::vector<std::uint8_t> call = test::tonraBool(4, true);
    call[32] = 0;  // rpctype 0: a call, not a result
    RPCResult result;
    RPCReadBuffer callReader(call.data(), call.size());
    EXPECT_FALSE(result.parse(callReader));
    const std::vector<std::uint8_t> full = test::tonraResult(4, 4, 1, 8);
    // Apart from the empty packet, each length is one byte short of a boundary: 32 ends the first
    // part of the header, 40 the method, 44 the type and 52 the eight-byte value.
    for (const std::size_t length : {0u, 31u, 39u, 43u, 51u}) {
        SCOPED_TRACE(length);
        RPCResult cut;
        RPCReadBuffer reader(full.data(), length);
        EXPECT_FALSE(cut.parse(reader));
    }
}

TEST(TonraProtocolTest, TextResultsStopAtTheFirstZeroOrThePacketsEnd) {
    std::vector<std::uint8_t> packet = test::tonraResult(7, RPC_VT_CHAR_ARRAY);
    // The text starts at 44, right after the type. The nine bytes include the zero in the middle,
    // so the junk behind it is really in the packet.
    std::memcpy(packet.data() + 44, "v2.1\0junk", 9);
    RPCStringResult text;
    RPCReadBuffer reader(packet.data(), packet.size());
    ASSERT_TRUE(text.parse(reader));
    EXPECT_EQ(text.text, "v2.1");

    // Without a zero the text must end with the packet: 512 - 44 = 468 characters and not one byte
    // beyond.
    std::fill(packet.begin() + 44, packet.end(), 'x');  // no zero at all
    RPCStringResult unterminated;
    RPCReadBuffer whole(packet.data(), packet.size());
    ASSERT_TRUE(unterminated.parse(whole));
    EXPECT_EQ(unterminated.text, std::string(512 - 44, 'x'));

    // A number is refused as text, so a caller can tell a wrong type from an empty string.
    const std::vector<std::uint8_t> number = test::tonraInt(7, 1);
    RPCStringResult notText;
    RPCReadBuffer numberReader(number.data(), number.size());
    EXPECT_FALSE(notText.parse(numberReader));
}

TEST(TonraProtocolTest, TransactionNumbersRunUpTo65534AndWrapToZero) {
    // Results and requests draw from the same counter, so the first request made below continues
    // from this result's number.
    int previous = RPCResult().tanID;
    // The cycle has 65535 values, 0 to 65534, so 65536 rounds pass the wrap wherever the counter
    // stood. Nothing else may create a request or result meanwhile, or a number would be skipped.
    for (int made = 0; made < 65536; ++made) {
        const int current = RPCIsDeviceReady().tanID;
        ASSERT_EQ(current, previous == 65534 ? 0 : previous + 1);
        previous = current;
    }
}

TEST(TonraProtocolTest, CallPairsByMethodAndFailsOnEveryMisbehaviour) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> replies;
        bool hangUp;
        std::int32_t expected;
    };
    // 64 foreign results are tolerated and the 65th fails the call. The two lists sit on either
    // side of that limit.
    std::vector<std::vector<std::uint8_t>> others(65, test::tonraInt(9, 1));
    std::vector<std::vector<std::uint8_t>> manyThenMatch(64, test::tonraInt(9, 1));
    manyThenMatch.push_back(test::tonraInt(3, 4242));
    // This packet names the right method but is marked as a call. It must be skipped like a
    // foreign one and must not end the exchange.
    std::vector<std::uint8_t> notAResult = test::tonraInt(3, 1);
    notAResult[32] = 0;
    const Case cases[] = {
        {"match", {test::tonraInt(3, 4242)}, false, 0},
        {"other methods are skipped", {test::tonraInt(5, 1), notAResult, test::tonraInt(3, 4242)}, false, 0},
        {"64 skipped, then the match", manyThenMatch, false, 0},
        {"65 results for others", others, false, -1},
        {"hang-up", {}, true, -1},
        {"short packet, then hang-up", {std::vector<std::uint8_t>(100, 1)}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TonraSocketPair pair;
        // The device reads the whole request before it answers. A stream may deliver it in pieces,
        // so the loop collects until a full packet is there.
        std::thread device([&] {
            std::vector<std::uint8_t> request(RPC_PACKET_SIZE);
            std::size_t got = 0;
            while (got < request.size()) {
                const ssize_t n = ::recv(pair.device(), request.data() + got, request.size() - got, 0);
                if (n <= 0) return;
                got += static_cast<std::size_t>(n);
            }
            for (const auto& reply : c.replies) tonraSend(pair.device(), reply);
            // Shutting down ends the stream for the executor at once but leaves the descriptor
            // open, since the pair closes it later.
            if (c.hangUp) ::shutdown(pair.device(), SHUT_RDWR);
        });
        RPCGetDMABufferAvailable request;
        RPCResult result;
        EXPECT_EQ(RPCExecutor::shared().call(request, result), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(result.int32Value(), 4242);
        }
        // The thread uses the pair's descriptor, so it must have finished before the pair is
        // destroyed.
        device.join();
    }
}

TEST(TonraProtocolTest, ASilentDeviceFailsTheCallAfterTwoSeconds) {
    TonraSocketPair pair;
    RPCGetDMABufferAvailable request;
    RPCResult result;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(RPCExecutor::shared().call(request, result), -1);
    // Only the lower bound is checked, with 100 ms of slack, so a slow machine cannot fail the
    // test.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1900));
    // The whole request went out, padded, before the wait.
    std::vector<std::uint8_t> sent(RPC_PACKET_SIZE + 1);
    // The buffer has room for one byte more than a packet, so a request that was too long would
    // show in the count.
    EXPECT_EQ(::recv(pair.device(), sent.data(), sent.size(), MSG_DONTWAIT), RPC_PACKET_SIZE);
}

TEST(TonraProtocolTest, ABlockTooLargeForOnePacketIsNotSent) {
    TonraSocketPair pair;
    // One byte over the limit, 16332, is the smallest block that does not fit.
    const std::vector<std::uint8_t> audio(RPCWritePCMDataToDMA::kMaxBlock + 1);
    RPCWritePCMDataToDMA request(audio);
    RPCResult result;
    EXPECT_EQ(RPCExecutor::shared().call(request, result), -1);
    std::uint8_t byte = 0;
    // Minus one means that nothing is waiting, whereas 0 would mean that the executor's end had
    // been closed.
    EXPECT_EQ(::recv(pair.device(), &byte, 1, MSG_DONTWAIT), -1);  // nothing cut short went out
}

TEST(TonraProtocolTest, FuzzSeedsAreResultPackets) {
    std::vector<std::uint8_t> text = test::tonraResult(7, 10);
    // Fills the text up to the packet's last byte, so that this seed has no terminating zero.
    std::fill(text.begin() + 44, text.end(), 'v');
    std::vector<std::uint8_t> call = test::tonraBool(4, true);
    call[32] = 0;
    // The short seed keeps 41 bytes, which cuts the packet one byte into the type word at offset
    // 40.
    test::expectCommittedFuzzSeeds("TonraResultFuzz",
                                   std::map<std::string, std::vector<std::uint8_t>>{
                                       {"bool-true", test::tonraBool(4, true)},
                                       {"int16", test::tonraResult(1, 2, 0x1234, 2)},
                                       {"firmware", test::tonraInt(5, 0x02000014)},
                                       {"int64", test::tonraResult(1, 4, -5, 8)},
                                       {"text-to-the-end", text},
                                       {"not-a-result", call},
                                       {"cut-short", std::vector<std::uint8_t>(text.begin(), text.begin() + 41)},
                                   });
}
