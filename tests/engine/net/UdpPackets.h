#pragma once

#include "engine/net/message/TRecvPacket.h"

#include "support/Wait.h"

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

/// Collects what a UDP channel or receiver delivers, with the name of the
/// thread it came on.
class UdpPackets {
public:
    static void OnPacket(void* self, communicate::TRecvPacket&& packet) {
        char thread[16] = {};
        ::pthread_getname_np(::pthread_self(), thread, sizeof thread);
        auto* packets = static_cast<UdpPackets*>(self);
        std::lock_guard lock(packets->mutex_);
        packets->packets_.push_back(std::move(packet));
        packets->threads_.emplace_back(thread);
    }

    /// The first packet delivered since the last `Take` that matches, within
    /// a bounded wait.
    std::optional<communicate::TRecvPacket> WaitFor(const std::function<bool(const communicate::TRecvPacket&)>& match) {
        std::optional<communicate::TRecvPacket> found;
        waitUntil([&] {
            std::lock_guard lock(mutex_);
            for (const communicate::TRecvPacket& packet : packets_) {
                if (match(packet)) {
                    found = packet;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<communicate::TRecvPacket> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(packets_, {});
    }

    std::vector<std::string> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::vector<communicate::TRecvPacket> packets_;
    std::vector<std::string> threads_;
};

/// The message of a packet: the bytes after its read position.
inline std::vector<std::uint8_t> Message(const communicate::TRecvPacket& packet) {
    if (packet.readPos < 0 || packet.length < 0 ||
        static_cast<std::size_t>(packet.readPos) + static_cast<std::size_t>(packet.length) > packet.payload.size()) {
        return {};
    }
    const auto begin = packet.payload.begin() + packet.readPos;
    return {begin, begin + packet.length};
}

}  // namespace test
