#pragma once

#include "service/http/ZQRequesterStrategy.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

/// The ordered ways to reach each host asked for so far, built from the
/// current host-list entity (see AckEntityProvider) and learning from use:
/// a way that worked moves to the front, one that failed to the back. Every
/// list is dropped 600 s after the manager is made and every 600 s after,
/// so that a refreshed host list takes effect.
///
/// A stored list is never changed: a move stores a new list, so a list an
/// exchange took as its snapshot stays as it was.
///
/// Threads: any. The manager's lock guards the lists only; it is never held
/// while a list is built or while a way's lock is taken.
class ZQRequesterStrategyManager : public std::enable_shared_from_this<ZQRequesterStrategyManager> {
public:
    using Strategies = std::vector<ZQRequesterStrategyRef>;
    using StrategyList = std::shared_ptr<const Strategies>;
    /// One random bit per gateway address group; called from many threads.
    using RandomBit = std::function<bool()>;

    static constexpr double kClearSeconds = 600;

    static std::shared_ptr<ZQRequesterStrategyManager> shared();
    /// A manager of its own, with its own clear schedule on the current
    /// clock. An empty `randomBit` draws real random bits.
    static std::shared_ptr<ZQRequesterStrategyManager> create(RandomBit randomBit = {});

    /// The host's list, built on the first request after a clear.
    StrategyList getStrategiesWithHost(const std::string& host);
    /// Moves `way` to the back of the host's current list (status 1) or to
    /// the front (status 2) by storing a new list; a way that is missing from
    /// it (the lists were dropped since) is added. `built` is the host's list
    /// fetched just before, used when the lists were dropped in between.
    /// Other statuses change nothing. Called with the way's lock held.
    void saveStrategy(const ZQRequesterStrategyRef& way, const std::string& host, unsigned status,
                      const StrategyList& built);
    /// A new list: for the host and then each alias host, its local-DNS
    /// ways and its plain way; then the gateway ways for each of them that
    /// the gateway service names. Every address is a copy owned by its way.
    Strategies createStrategies(const std::string& host);
    /// Drops every list; runs every 600 s.
    void removeAll();

private:
    explicit ZQRequesterStrategyManager(RandomBit randomBit);
    void scheduleRemoveAll();

    const RandomBit randomBit_;
    std::mutex lock_;
    std::unordered_map<std::string, StrategyList> URLToStrategies_;  // guarded by lock_
};
