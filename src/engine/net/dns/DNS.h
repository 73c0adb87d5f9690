#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/ThreadPool.h"

#include <netdb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace communicate::detail {

/// Turns host names into addresses: lookups on a private pool of three
/// threads with one lookup per host however many callers wait, literal
/// conversion steered by the process-wide family mode, and a cache of recent
/// answers.
///
/// Family mode: 0 unset, 2 an IPv4 network, 30 an IPv6-only network where
/// IPv4 literals are reached through the NAT64 prefix 64:ff9b::/96.
///
/// Thread contract: every method may be called from any thread, callbacks
/// included. The mutex guards the waiter and cache tables; callbacks run on
/// pool threads without it. The owner destroys the resolver from a thread
/// that is not one of its pool's; callbacks still waiting then are dropped
/// uncalled.
class DNS {
public:
    /// The system lookup in getaddrinfo's shape; a list it gives is freed with
    /// freeaddrinfo. Replaceable so tests can count and fail lookups.
    using SystemLookup =
        std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** result)>;
    using Callback = std::function<void(const TInAddr&)>;

    /// A web host of the service, looked up once (and dropped) on the pool
    /// when an IPv4 literal first meets the unset family mode, so that the
    /// network settings get their chance to name the family.
    static constexpr const char* kDefaultProbeHost = "www.plimo.com";

    explicit DNS(SystemLookup lookup = ::getaddrinfo, std::string probeHost = kDefaultProbeHost);
    ~DNS() = default;
    DNS(const DNS&) = delete;
    DNS& operator=(const DNS&) = delete;

    /// Looks the host up on the pool and calls `callback` with the answer, or
    /// with an unset address (`TInAddr::IsAny`) when it failed. Callers of one
    /// host that wait together get one lookup and are called in call order.
    /// `socketType` is SOCK_STREAM or SOCK_DGRAM. Always true.
    bool AsyncDNS(const std::string& host, int socketType, Callback callback);
    /// Blocking lookup; the first address the system gives.
    bool Resolve(const std::string& host, int socketType, TInAddr* out) const;
    /// Converts an address literal by the family mode; host names fail. Never
    /// blocks: with the mode unset an IPv4 literal fails (callers then look it
    /// up), and the first such call starts the one probe lookup on the pool.
    bool ParseNumeric(const std::string& text, TInAddr* out) const;
    /// True when the host was resolved to exactly `address` (as
    /// `TInAddr::ToString` writes it) at most 59,999 ms ago.
    bool IsRecentAddress(const std::string& host, const std::string& address) const;

    static void SetFamilyMode(std::int32_t mode);
    /// Back to unset; sockets call it when the system finds a host unreachable.
    static void ResetFamilyMode();
    static std::int32_t GetFamilyMode();

private:
    struct CacheEntry {
        std::string host;
        TInAddr address;
        std::uint32_t time;
    };

    void OnResolved(const std::string& host, const TInAddr& result);

    static std::atomic<std::int32_t> familyMode_;

    const SystemLookup lookup_;
    const std::string probeHost_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Callback>> waiters_;
    std::map<std::string, CacheEntry> cache_;
    mutable std::atomic<bool> probed_{false};
    // Last member: destroyed first, so its running jobs finish while the
    // tables they complete still exist. Mutable: a conversion may post the
    // probe.
    mutable common::ThreadPool<std::function<void()>> pool_{3, "Resolver"};
};

}  // namespace communicate::detail
