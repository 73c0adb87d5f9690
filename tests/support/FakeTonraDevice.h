#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace test {

/// One request as the fake device read it off the wire.
struct TonraRequest {
    std::int32_t pkttype = -1;
    std::int32_t methodid = -1;
    std::int32_t tanID = -1;
    /// The packet was 16,383 bytes with the right header, rpctype 0,
    /// well-formed arguments and nothing but zero bytes after them.
    bool wellFormed = false;
    /// The integer arguments (tag 3) in order.
    std::vector<std::int32_t> ints;
    /// The byte block (tag 11), if any.
    std::vector<std::uint8_t> block;

    bool is(std::int32_t type, std::int32_t method) const { return pkttype == type && methodid == method; }
};

/// What the device does with one request: send these packets (each
/// normally 512 bytes) and wait for the next request, or send them and
/// hang up. Silence is a reply without packets.
struct TonraAnswer {
    enum Kind { kReply, kDisconnect };
    Kind kind = kReply;
    std::vector<std::vector<std::uint8_t>> packets;
};

/// A result packet: 512 bytes, header, rpctype, methodid, retType and a
/// value of `valueBytes` little-endian bytes.
std::vector<std::uint8_t> tonraResult(std::int32_t methodid, std::int32_t retType, std::int64_t value = 0,
                                      int valueBytes = 0, std::int32_t rpctype = 1);
/// A boolean result (retType 1).
std::vector<std::uint8_t> tonraBool(std::int32_t methodid, bool value);
/// An int32 result (retType 3).
std::vector<std::uint8_t> tonraInt(std::int32_t methodid, std::int32_t value);

/// An external audio device for tests: a thread that connects to the
/// device server on 127.0.0.1, reads each request by the protocol's own
/// tables and answers it. By default it reports `firmware`, opens, keeps
/// every written block (TRUE) and reports the asked-for buffer as free;
/// `script` may answer any request otherwise (nullopt: the default).
class FakeTonraDevice {
public:
    using Script = std::function<std::optional<TonraAnswer>(const TonraRequest&)>;

    explicit FakeTonraDevice(int port, Script script = {}, std::int32_t firmware = 0x02000015);
    /// Hangs up and joins the thread.
    ~FakeTonraDevice();
    FakeTonraDevice(const FakeTonraDevice&) = delete;
    FakeTonraDevice& operator=(const FakeTonraDevice&) = delete;

    /// Every request so far; byte blocks are kept only in `collected`.
    std::vector<TonraRequest> requests();
    /// The requests of one method.
    std::vector<TonraRequest> requestsOf(std::int32_t pkttype, std::int32_t methodid);
    /// The audio of every write the device took, in order.
    std::vector<std::uint8_t> collected();
    /// The connection ended (the device hung up, or the server did).
    bool closed();
    /// Waits up to `timeout` until `condition` holds over the
    /// requests so far.
    bool waitFor(const std::function<bool(const std::vector<TonraRequest>&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Hangs up now.
    void disconnect();

private:
    void run(int port);
    TonraAnswer defaultAnswer(const TonraRequest& request);

    const Script script_;
    const std::int32_t firmware_;
    std::mutex mutex_;
    int fd_ = -1;
    bool closed_ = false;
    std::int32_t bufferSize_ = 1 << 20;
    std::vector<TonraRequest> requests_;
    std::vector<std::uint8_t> collected_;
    std::thread thread_;
};

}  // namespace test
