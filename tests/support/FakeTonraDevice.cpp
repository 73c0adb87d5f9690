/*
 * Plays the device's side of a connection: it connects to a local port, then a thread reads
 * fixed-size requests, parses them, picks an answer from the script or the defaults, and sends it.
 * The thread and the test's calls share the request log, the collected audio and the closed flag
 * under one mutex. Hanging up only shuts the socket down, which ends the thread's read; the
 * descriptor is closed after the join.
 */
#include "support/FakeTonraDevice.h"

#include "support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace test {

namespace {

// Both sizes include a 32-byte header, while the length field at offset 16 leaves it out: 16351 in
// a request, 480 in a result.
constexpr std::size_t kRequestSize = 16383;
constexpr std::size_t kResultSize = 512;

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not shift
// into the sign bit of an int.
std::int32_t readLe32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                     static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

// Writes the lowest byte first: 0x01000100 in four bytes becomes 00 01 00 01. A count of zero
// writes nothing.
void putLe(std::vector<std::uint8_t>& packet, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        packet[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The request by the wire tables: header, rpctype and methodid, then tagged
// arguments until a zero tag; everything after them must be zero.
TonraRequest parseRequest(const std::vector<std::uint8_t>& packet) {
    // These fields are filled in before any check, so a malformed packet is still logged under the
    // type and method it carries.
    TonraRequest request;
    const std::uint8_t* p = packet.data();
    request.pkttype = readLe32(p + 8);
    request.tanID = readLe32(p + 12);
    request.methodid = readLe32(p + 36);
    bool ok = std::memcmp(p, "tNrX", 4) == 0 && readLe32(p + 4) == 0x01000100 && readLe32(p + 16) == 16351 &&
              readLe32(p + 20) == 0 && readLe32(p + 24) == 0 && readLe32(p + 28) == 0 && readLe32(p + 32) == 0;
    // Arguments start after rpctype at 32 and methodid at 36.
    std::size_t at = 40;
    while (ok && at + 4 <= kRequestSize) {
        const std::int32_t tag = readLe32(p + at);
        if (tag == 0) break;
        at += 4;
        if (tag == 3 && at + 4 <= kRequestSize) {
            request.ints.push_back(readLe32(p + at));
            at += 4;
        } else if (tag == 11 && !request.ints.empty() && request.ints.back() >= 0 &&
                   at + static_cast<std::size_t>(request.ints.back()) <= kRequestSize) {
            // A block has no length of its own; the integer just before it gives it. Tag 3 with
            // value 4, then tag 11, means four bytes follow. That length also stays in `ints`.
            request.block.assign(p + at, p + at + request.ints.back());
            at += static_cast<std::size_t>(request.ints.back());
        } else {
            ok = false;
        }
    }
    // `at` still points at the zero tag that ended the loop, or at the last bytes too few for a
    // tag, so the check covers these as well.
    request.wellFormed = ok && std::all_of(p + std::min(at, kRequestSize), p + kRequestSize,
                                           [](std::uint8_t byte) { return byte == 0; });
    return request;
}

// A stream may deliver a request in pieces, so this reads on until it is whole. False also covers
// a connection that ends partway through.
bool readExactly(int fd, std::uint8_t* data, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::recv(fd, data + got, length - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
        // which by default ends the whole test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> tonraResult(std::int32_t methodid, std::int32_t retType, std::int64_t value, int valueBytes,
                                      std::int32_t rpctype) {
    std::vector<std::uint8_t> packet(kResultSize, 0);
    std::memcpy(packet.data(), "tNrX", 4);
    putLe(packet, 4, 0x01000100, 4);
    putLe(packet, 16, 512 - 32, 4);
    putLe(packet, 32, static_cast<std::uint32_t>(rpctype), 4);
    putLe(packet, 36, static_cast<std::uint32_t>(methodid), 4);
    putLe(packet, 40, static_cast<std::uint32_t>(retType), 4);
    putLe(packet, 44, static_cast<std::uint64_t>(value), valueBytes);
    return packet;
}

std::vector<std::uint8_t> tonraBool(std::int32_t methodid, bool value) {
    return tonraResult(methodid, 1, value ? 1 : 0, 1);
}

std::vector<std::uint8_t> tonraInt(std::int32_t methodid, std::int32_t value) {
    return tonraResult(methodid, 3, static_cast<std::uint32_t>(value), 4);
}

// Connects on the caller's thread, so the server must already be listening. On failure no thread
// starts, `fd_` stays -1 and `closed()` is true at once.
FakeTonraDevice::FakeTonraDevice(int port, Script script, std::int32_t firmware)
    : script_(std::move(script)), firmware_(firmware) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        closed_ = true;
        return;
    }
    fd_ = fd;
    thread_ = std::thread([this, fd] { run(fd); });
}

// The order matters: the shutdown wakes a thread blocked in recv, the join waits for it, and only
// then is the descriptor closed, so its number cannot be reused while the thread still uses it.
FakeTonraDevice::~FakeTonraDevice() {
    disconnect();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void FakeTonraDevice::disconnect() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Runs with `mutex_` held by `run`, since it changes `collected_`, which tests read from other
// threads.
TonraAnswer FakeTonraDevice::defaultAnswer(const TonraRequest& request) {
    TonraAnswer answer;
    if (request.is(0, 5)) {
        answer.packets.push_back(tonraInt(5, firmware_));
    } else if (request.is(1, 0)) {
        // The fifth integer is kept as the buffer size, which request (1, 3) then reports: an open
        // with 65536 there is later answered with 65536. With any other number of integers the
        // earlier size stays.
        if (request.ints.size() == 5) bufferSize_ = request.ints[4];
        answer.packets.push_back(tonraBool(0, true));
    } else if (request.is(1, 3)) {
        answer.packets.push_back(tonraInt(3, bufferSize_));
    } else if (request.is(1, 4)) {
        collected_.insert(collected_.end(), request.block.begin(), request.block.end());
        answer.packets.push_back(tonraBool(4, true));
    } else {
        // Any other request gets retType 5 and no value bytes.
        answer.packets.push_back(tonraResult(request.methodid, 5));
    }
    return answer;
}

void FakeTonraDevice::run(int fd) {
    std::vector<std::uint8_t> packet(kRequestSize);
    while (readExactly(fd, packet.data(), packet.size())) {
        TonraRequest request = parseRequest(packet);
        // The script runs without the lock, so it may call `requests()` or `collected()`; the
        // request it is answering is not in the log yet.
        std::optional<TonraAnswer> answer = script_ ? script_(request) : std::nullopt;
        std::vector<std::uint8_t> block;
        {
            std::lock_guard lock(mutex_);
            if (!answer) answer = defaultAnswer(request);
            // Taken out after the default answer has copied it, so the log does not hold the audio
            // a second time. The script has seen the block, but one it answers itself is not added
            // to `collected_`.
            block.swap(request.block);
            requests_.push_back(std::move(request));
        }
        bool sent = true;
        // The request is logged before its reply goes out, so a test that has seen the reply finds
        // the request. After one failed send the remaining packets are skipped.
        for (const auto& reply : answer->packets) sent = sent && writeAll(fd, reply);
        if (!sent || answer->kind == TonraAnswer::kDisconnect) break;
    }
    // Shutting down here lets the server see the hang-up at once, though the descriptor stays open
    // until the destructor.
    std::lock_guard lock(mutex_);
    ::shutdown(fd, SHUT_RDWR);
    closed_ = true;
}

std::vector<TonraRequest> FakeTonraDevice::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<TonraRequest> FakeTonraDevice::requestsOf(std::int32_t pkttype, std::int32_t methodid) {
    std::vector<TonraRequest> matching;
    // `requests()` returns a copy, so moving entries out of it leaves the log intact.
    for (TonraRequest& request : requests()) {
        if (request.is(pkttype, methodid)) matching.push_back(std::move(request));
    }
    return matching;
}

std::vector<std::uint8_t> FakeTonraDevice::collected() {
    std::lock_guard lock(mutex_);
    return collected_;
}

bool FakeTonraDevice::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool FakeTonraDevice::waitFor(const std::function<bool(const std::vector<TonraRequest>&)>& condition,
                              std::chrono::milliseconds timeout) {
    // Each check works on a fresh copy, so `condition` runs without the lock and may call the
    // device's other methods.
    return waitUntil([&] { return condition(requests()); }, timeout);
}

}  // namespace test
