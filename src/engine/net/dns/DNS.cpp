/*
 * Joins callers that ask for the same host into one lookup: AsyncDNS files each callback under the
 * host, the first one posts a pool job, and that job runs the blocking Resolve and gives the
 * answer to OnResolved, which updates the cache and calls the waiting list. ParseNumeric converts
 * literals by the process-wide family mode and uses neither table. IsRecentAddress only checks an
 * address against the cache; lookups are not answered from it.
 */
#include "engine/net/dns/DNS.h"

#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/TickCount.h"

#include <arpa/inet.h>

#include <cstring>

namespace communicate::detail {

namespace {

constexpr std::uint32_t kRecentMs = 59'999;
constexpr const char* kNat64Prefix = "64:ff9b::";

}  // namespace

std::atomic<std::int32_t> DNS::familyMode_{0};

DNS::DNS(SystemLookup lookup, std::string probeHost) : lookup_(std::move(lookup)), probeHost_(std::move(probeHost)) {}

bool DNS::AsyncDNS(const std::string& host, int socketType, Callback callback) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        auto& list = waiters_[host];
        // An empty list means no job is pending for this host, since OnResolved removes the entry
        // when it takes the callbacks. Later callers join the pending job, which uses the first
        // caller's socketType.
        first = list.empty();
        list.push_back(std::move(callback));
    }
    if (first) {
        pool_.Post([this, host, socketType] {
            TInAddr result;
            if (!Resolve(host, socketType, &result)) result = TInAddr{};
            OnResolved(host, result);
        });
    }
    return true;
}

void DNS::OnResolved(const std::string& host, const TInAddr& result) {
    std::vector<Callback> waiting;
    {
        std::lock_guard lock(mutex_);
        if (result.IsAny()) {
            // A failed lookup also drops the older answer, so IsRecentAddress stops confirming it.
            cache_.erase(host);
        } else {
            cache_[host] = CacheEntry{host, result, common::GetTickCount()};
        }
        const auto found = waiters_.find(host);
        if (found != waiters_.end()) {
            // Taken and erased under one lock, so a callback that asks for the same host again
            // starts a new lookup instead of joining a list already being served.
            waiting = std::move(found->second);
            waiters_.erase(found);
        }
    }
    for (const Callback& callback : waiting) {
        if (callback) callback(result);
    }
}

bool DNS::Resolve(const std::string& host, int socketType, TInAddr* out) const {
    if (host.empty() || !out) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    addrinfo* found = nullptr;
    if (lookup_(host.c_str(), nullptr, &hints, &found) != 0) {
        if (found) ::freeaddrinfo(found);
        return false;
    }
    bool ok = false;
    if (found && found->ai_addr) {
        TInAddr address;
        std::int32_t port = 0;
        if (FromSockaddr(found->ai_addr, address, port)) {
            *out = address;
            ok = true;
        }
    }
    if (found) ::freeaddrinfo(found);
    return ok;
}

bool DNS::ParseNumeric(const std::string& text, TInAddr* out) const {
    if (text.empty() || !out) return false;
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = ::inet_pton(AF_INET, text.c_str(), &v4) == 1;
    const bool isV6 = ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;

    switch (GetFamilyMode()) {
        case kFamilyIPv6: {
            if (isV4) {
                const std::string synthesised = kNat64Prefix + text;
                if (::inet_pton(AF_INET6, synthesised.c_str(), &v6) != 1) return false;
            } else if (!isV6) {
                return false;
            }
            *out = TInAddr{};
            out->family = kFamilyIPv6;
            std::memcpy(out->address.data(), &v6, sizeof v6);
            return true;
        }
        case kFamilyIPv4:
            if (!isV4) return false;
            *out = TInAddr{};
            std::memcpy(out->address.data(), &v4, sizeof v4);
            return true;
        case 0:
            // The probe may take the resolver's whole time-out, which no caller
            // of a conversion should wait for: it runs once, on the pool, and
            // its answer itself is not needed.
            if (isV4 && !probed_.exchange(true)) {
                pool_.Post([this] {
                    TInAddr dropped;
                    Resolve(probeHost_, SOCK_DGRAM, &dropped);
                });
            }
            return false;
        default: return false;
    }
}

bool DNS::IsRecentAddress(const std::string& host, const std::string& address) const {
    std::lock_guard lock(mutex_);
    const auto found = cache_.find(host);
    if (found == cache_.end()) return false;
    // Unsigned subtraction stays right across the counter's wrap: an answer stored at
    // 4,294,967,000 and checked at 500 is 796 ms old.
    const std::uint32_t age = common::GetTickCount() - found->second.time;
    return age <= kRecentMs && found->second.address.ToString() == address;
}

void DNS::SetFamilyMode(std::int32_t mode) { familyMode_ = mode; }

void DNS::ResetFamilyMode() { familyMode_ = 0; }

std::int32_t DNS::GetFamilyMode() { return familyMode_; }

}  // namespace communicate::detail
