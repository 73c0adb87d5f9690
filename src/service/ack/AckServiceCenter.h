#pragma once

#include "platform/runloop/RunLoopTimer.h"
#include "service/ack/AckEntity.h"
#include "service/ack/AckUpdateProtocol.h"
#include "service/ack/AckUrlService.h"
#include "service/ack/HashAckService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// The host-list service: keeps the current host-list entity, loads it from
/// the cache "ack" at start, refreshes it from a host-list server on a timer
/// (its duration, 600 s by default; 60 s after one or two failures in a row),
/// writes it back when something changed, and hands each changed service
/// entry to the handler registered for its id ("10000": this service,
/// "18": the download server list).
///
/// Thread contract: creation and the start steps run on the creating thread;
/// the result handling, the timer and every later refresh on the main
/// thread; so `updateAck`, `handleUpdates` and `resetTimer` are called on
/// one of those in turn, never at once. `ackEntity`, `domainHttpState` and
/// `setHttpChangeStateDomain` may be called from any thread: the entity is
/// replaced, never changed, under `entityLock_`, and the per-domain state is
/// guarded by `lock_`.
class AckServiceCenter : public std::enable_shared_from_this<AckServiceCenter> {
public:
    static constexpr std::int64_t kDefaultDuration = 600;
    static constexpr std::int64_t kRetrySeconds = 60;
    /// Failures in a row after which the wait is `duration` again.
    static constexpr std::int64_t kQuickRetries = 2;
    /// The cache file of the entity.
    static constexpr const char* kCacheName = "ack";
    /// The per-domain HTTP state of a domain seen for the first time.
    static constexpr std::int64_t kUnsetHttpState = -2;

    /// The one service, made and started on first use (thread-safely).
    static std::shared_ptr<AckServiceCenter> shared();
    /// A new service, started: it reads the configuration, registers its
    /// handlers, loads the cache, installs itself as the request ways'
    /// entity provider and runs the first refresh.
    static std::shared_ptr<AckServiceCenter> initWithUpdate();
    ~AckServiceCenter();
    AckServiceCenter(const AckServiceCenter&) = delete;
    AckServiceCenter& operator=(const AckServiceCenter&) = delete;

    /// Service 10000: adopts a new positive "duration" for the next timer,
    /// and its main addresses as the host-list servers to try.
    void updateAck(const std::shared_ptr<const AckConfigEntity>& entry);
    /// Calls each id's handler, in order, with the current entity's entry.
    void handleUpdates(const std::vector<std::string>& ids);
    /// Host lists that were loaded or changed; nothing uses them yet, as the
    /// request ways read the entity directly.
    void handleUpdatesHostList(const std::vector<std::string>& hostKeys);
    /// Replaces the refresh timer by a repeating one of `seconds` on the
    /// current run loop; the timer holds the service weakly.
    void resetTimer(double seconds);

    /// The current entity; never nullptr.
    std::shared_ptr<const AckEntity> ackEntity() const;

    /// The domain's two HTTP-state numbers: [-2, -2] stored for a new
    /// non-empty domain, an empty list for "".
    std::vector<std::int64_t> domainHttpState(const std::string& domain);
    /// Sets number `index` (0 or 1) of a domain that has a list, unless it
    /// still holds -2.
    void setHttpChangeStateDomain(const std::string& domain, std::size_t index, std::int64_t value);

    /// The HTTP proxy of the environment ("http_proxy", then "HTTP_PROXY"):
    /// whether one is set, with its host and port.
    static bool getDefaultHttpProxy(std::string& host, std::uint16_t& port);

    std::int64_t retryTime() const { return retryTime_; }
    const std::string& defaultAckUrl() const { return defaultAckUrl_; }
    std::int64_t duration() const { return duration_; }
    std::int64_t failCount() const { return failCount_; }
    const AckUrlService& urlService() const { return urlService_; }
    /// The refresh timer; nullptr until the first refresh has a result.
    const std::shared_ptr<plat::RunLoopTimer>& updateTimer() const { return updateTimer_; }

private:
    AckServiceCenter() = default;

    void _innerInitData();
    bool _innerLocalConfigs();
    void _innerUpdatingConfigs();
    void handleResult(int code, const std::shared_ptr<AckEntity>& entity, const std::string& address);
    void adoptRefreshed(const std::shared_ptr<AckEntity>& entity);
    void _innerClearHttpStateDictionary();
    void _innerResetDnsAndNetgateIplist();

    std::shared_ptr<HashAckService> hashService_;
    std::map<std::string, std::shared_ptr<AckUpdateProtocol>> dicCallBack_;
    AckUrlService urlService_;
    std::shared_ptr<plat::RunLoopTimer> updateTimer_;
    std::int64_t duration_ = kDefaultDuration;
    std::int64_t failCount_ = 0;
    std::int64_t retryTime_ = 0;
    std::string defaultAckUrl_;

    mutable std::mutex entityLock_;
    std::shared_ptr<const AckEntity> ackEntity_;  // guarded by entityLock_

    std::mutex lock_;
    std::map<std::string, std::vector<std::int64_t>> httpStateDictionary_;  // guarded by lock_
};
