// Writes the seed corpus of UdpFrameFuzz with the channel's own frame
// builders: one datagram of each kind, a two-fragment message and a forward
// request, each as a run in the fuzz target's input format. Run it again
// when the frames change:
//   build-fuzz/UdpFrameSeeds fuzz/corpus/UdpFrameFuzz
#include "engine/net/common/FrameCheck.h"
#include "engine/net/udp/UdpFrame.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace communicate::detail;
using Bytes = std::vector<std::uint8_t>;

const Bytes kPayload = {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'e', 'e', 'r'};

// Runs one builder on a full-size buffer. The size goes in as the capacity and is read back as the
// length written, to which the frame is then cut. A builder that returns false gives an empty
// frame, which Write would store as a bare zero length.
template <class Build>
Bytes Frame(Build&& build) {
    Bytes frame(kMaxDatagram);
    std::int32_t size = kMaxDatagram;
    if (!build(frame.data(), size)) return {};
    frame.resize(static_cast<std::size_t>(size));
    return frame;
}

// The total is the length of the whole message, not of this payload. Receiver and packet id are
// the same in every call, so fragments built by separate calls belong to one message and differ by
// index.
Bytes Fragment(std::uint8_t flags, std::int32_t index, std::int32_t count, const Bytes& payload, std::int32_t total) {
    FragmentHead head;
    head.flags = flags;
    head.receiver = communicate::TInAddr::FromIPv4String("203.0.113.9");
    head.receiverPort = 7900;
    head.packetId = 0x0102030405060708;
    head.total = total;
    head.index = index;
    head.count = count;
    return Frame([&](std::uint8_t* buffer, std::int32_t& size) {
        return BuildFragmentFrame(head, payload.data(), static_cast<std::int32_t>(payload.size()), buffer, size);
    });
}

// The checksum covers only what follows the five-byte head, so the payload must be appended before
// it is computed. With the ten-byte payload the frame has 15 bytes: the kind, four checksum bytes
// in the host's byte order, and the ten that are summed.
Bytes Legacy(std::uint8_t kind) {
    Bytes frame = {kind, 0, 0, 0, 0};
    frame.insert(frame.end(), kPayload.begin(), kPayload.end());
    const std::uint32_t check = common::Crc32(frame.data() + 5, static_cast<std::int32_t>(frame.size()) - 5);
    std::memcpy(frame.data() + 1, &check, 4);
    return frame;
}

// Puts the low length byte first, as the fuzz target reads it: a 300-byte datagram starts with
// 0x2C 0x01. Lengths up to 2048 survive the target's modulo 2049 unchanged.
void Write(const std::string& path, const std::vector<Bytes>& run) {
    std::ofstream out(path, std::ios::binary);
    for (const Bytes& datagram : run) {
        const std::uint8_t length[2] = {static_cast<std::uint8_t>(datagram.size()),
                                        static_cast<std::uint8_t>(datagram.size() >> 8)};
        out.write(reinterpret_cast<const char*>(length), 2);
        out.write(reinterpret_cast<const char*>(datagram.data()), static_cast<std::streamsize>(datagram.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // The folder must exist already, since opening an ofstream creates a file but no directories.
    const std::string dir = std::string(argv[1]) + "/";
    const auto n = static_cast<std::int32_t>(kPayload.size());
    Write(dir + "crc16",
          {Frame([&](std::uint8_t* b, std::int32_t& s) { return BuildCrc16Frame(11, kPayload.data(), n, b, s); })});
    Write(dir + "crc32",
          {Frame([&](std::uint8_t* b, std::int32_t& s) { return BuildCrc32Frame(12, kPayload.data(), n, b, s); })});
    Write(dir + "probe", {Frame([&](std::uint8_t* b, std::int32_t& s) {
              return BuildProbeFrame(0x11223344, 0x55667788, kPayload.data(), n, b, s);
          })});
    Write(dir + "fragment", {Fragment(0, 0, 1, kPayload, n)});
    // Six and four bytes; both fragments still announce the total of ten.
    const Bytes first(kPayload.begin(), kPayload.begin() + 6);
    const Bytes second(kPayload.begin() + 6, kPayload.end());
    Write(dir + "two-fragments", {Fragment(0, 0, 2, first, n), Fragment(0, 1, 2, second, n)});
    Write(dir + "forward-request", {Fragment(kFragmentForwardRequest | kFragmentForwarded, 0, 1, kPayload, n)});
    Write(dir + "forwarded", {Fragment(kFragmentForwarded, 0, 1, kPayload, n)});
    Write(dir + "legacy50", {Legacy(kFrameLegacy6)});
    Write(dir + "legacy51", {Legacy(kFrameLegacy90)});
    // Thirteen bytes come before the payload, making 23 in all.
    Bytes id = {kFrameId, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    id.insert(id.end(), kPayload.begin(), kPayload.end());
    Write(dir + "id103", {id});
    Bytes echo(kEchoLength, 0x5A);
    echo[0] = kFrameEcho;
    Write(dir + "echo110", {echo});
    return 0;
}
