#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/udp/ForwardPolicy.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace communicate::detail {

/// The peers this host holds a session with: the only receivers a forward
/// request may reach, so that a stranger cannot aim our datagrams at a
/// third party. Several sessions may share a peer, so each is counted.
///
/// Thread contract: any thread; the UDP listener asks while the peer-to-peer
/// worker registers.
class ForwardTargets : public std::enable_shared_from_this<ForwardTargets> {
public:
    /// Holds a peer in the set while it lives.
    class Registration {
    public:
        Registration() = default;
        ~Registration();
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class ForwardTargets;
        Registration(std::weak_ptr<ForwardTargets> owner, const TSockAddr& peer);
        void Release();

        std::weak_ptr<ForwardTargets> owner_;
        TSockAddr peer_;
    };

    [[nodiscard]] Registration Add(const TSockAddr& peer);
    bool Contains(const TSockAddr& peer) const;

private:
    using Key = std::tuple<std::uint16_t, std::array<std::uint8_t, 16>, std::int32_t>;
    static Key KeyOf(const TSockAddr& peer) { return {peer.addr.family, peer.addr.address, peer.port}; }
    void Remove(const TSockAddr& peer);

    mutable std::mutex mutex_;
    std::map<Key, std::int32_t> counts_;
};

/// `addressTest`, and then only to a peer registered in `targets`.
ForwardPolicy OnlyToTargets(std::shared_ptr<const ForwardTargets> targets, ForwardPolicy addressTest);

}  // namespace communicate::detail
