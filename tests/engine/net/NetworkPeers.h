#pragma once

#include "engine/net/common/Hex.h"
#include "engine/net/common/Zlib.h"
#include "engine/net/network/App.h"
#include "engine/net/network/Network.h"
#include "engine/net/udp/UdpChannel.h"

#include "UdpPackets.h"
#include "support/Wait.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test {

/// A host that answers fixed values; only the counter base matters to the
/// network itself.
class FixedApp final : public plimo::App {
public:
    explicit FixedApp(std::int64_t counterBase = 0) : counterBase_(counterBase) {}

    std::uint16_t GetAppId() const override { return 3001; }
    std::uint16_t GetAppVersion() const override { return 224; }
    std::uint16_t GetAppChannelId() const override { return 7; }
    std::string GetMachineId() const override { return "machine-1"; }
    std::pair<std::int64_t, std::int64_t> GetAppPair() const override { return {11, -12}; }
    std::int64_t GetPeerId() const override { return 0; }
    communicate::TInAddr GetPublicAddr() const override { return {}; }
    std::int32_t GetPublicPort() const override { return 0; }
    std::vector<std::uint8_t> GetAppList() const override { return {1, 2, 3}; }
    std::int64_t GetAppCounterBase() const override { return counterBase_; }
    std::uint8_t GetAppByteValue() const override { return 0xAB; }
    std::uint16_t GetAppShortValue() const override { return 0xBEEF; }
    std::string GetAppText() const override { return "text"; }

private:
    const std::int64_t counterBase_;
};

/// A server list in the packed form the service sends: "FE" and the
/// hexadecimal zlib stream of the plain form.
inline std::string PackedServerList(const std::string& plain) {
    std::vector<std::uint8_t> stream(plain.size() + 64);
    auto size = static_cast<std::int32_t>(stream.size());
    if (!common::ZlibDeflate(reinterpret_cast<const std::uint8_t*>(plain.data()),
                             static_cast<std::uint32_t>(plain.size()), stream.data(), size)) {
        return {};
    }
    return "FE" + HexEncode(stream.data(), static_cast<std::uint32_t>(size));
}

/// A service server made of a bare UDP channel on a free port: it keeps
/// every frame it gets and, when answering, sends back a check-32 frame
/// with the request's packet id and `answer` as the message.
class UdpResponder {
public:
    explicit UdpResponder(bool answer, std::vector<std::uint8_t> reply = {0x34, 0x12, 'o', 'k'})
        : answer_(answer), reply_(std::move(reply)) {
        channel_.SetRecvCallback(this, &UdpResponder::OnPacket);
        opened_ = channel_.Open();
    }

    bool Opened() const { return opened_; }
    std::int32_t Port() const { return channel_.GetPort(); }
    UdpPackets& Packets() { return packets_; }
    const std::vector<std::uint8_t>& Reply() const { return reply_; }
    /// Answers a packet id now, whatever `answer` says.
    bool Answer(std::int64_t packetId, const communicate::TSockAddr& to) {
        return channel_.SendChecked(to.addr, to.port, packetId, reply_.data(),
                                    static_cast<std::int32_t>(reply_.size()));
    }

private:
    static void OnPacket(void* self, communicate::TRecvPacket&& packet) {
        auto* responder = static_cast<UdpResponder*>(self);
        const std::int64_t packetId = packet.packetId;
        const communicate::TSockAddr source = packet.source;
        // Kept before the answer goes, so that whoever hears the answer finds it.
        UdpPackets::OnPacket(&responder->packets_, std::move(packet));
        if (responder->answer_) responder->Answer(packetId, source);
    }

    const bool answer_;
    const std::vector<std::uint8_t> reply_;
    // Before the channel: the listener thread writes here until it is joined.
    UdpPackets packets_;
    communicate::detail::UdpChannel channel_{0};
    bool opened_ = false;
};

/// What reached a handler or response function.
struct Heard {
    std::string who;
    std::uint16_t messageId = 0;
    std::int64_t packetId = 0;
    std::vector<std::uint8_t> bytes;
    communicate::TSockAddr source;
};

/// Collects calls of handlers and response functions; the context pointer
/// is a `Listener`, so pairs of (function, context) can differ by context.
class Listener {
public:
    explicit Listener(std::string name) : name_(std::move(name)) {}

    static void Handle(void* context, std::uint16_t messageId, communicate::TMessage* message) {
        static_cast<Listener*>(context)->Record(messageId, *message);
    }
    static void Respond(void* context, communicate::TMessage* message) {
        static_cast<Listener*>(context)->Record(0, *message);
    }

    /// Calls so far, shared by every listener of the log.
    std::vector<Heard> Calls() {
        const std::lock_guard lock(*mutex_);
        return *log_;
    }
    std::size_t Count() { return Calls().size(); }

    /// Lets listeners write to one log, so that their order shows.
    void ShareLog(Listener& other) {
        mutex_ = other.mutex_;
        log_ = other.log_;
    }

private:
    void Record(std::uint16_t messageId, const communicate::TMessage& message) {
        Heard heard{name_,
                    messageId,
                    message.packetId,
                    {message.Position(), message.Position() + message.Remaining()},
                    message.source};
        const std::lock_guard lock(*mutex_);
        log_->push_back(std::move(heard));
    }

    std::string name_;
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Heard>> log_ = std::make_shared<std::vector<Heard>>();
};

/// Starts `network` on 127.0.0.1 with no servers, user agent "A" and a
/// "wifi" link, as the HTTP tests and benchmarks use it; true once it says
/// it is started.
inline bool StartForHttp(communicate::Network& network) {
    network.SetUserAgent("A");
    network.SetConfig({0, "", ""});
    network.SetAddressFamilyMode(2);
    if (!network.Start()) return false;
    network.SetNetTypeName("wifi");
    return waitUntil([&] { return network.IsStarted(); });
}

}  // namespace test
