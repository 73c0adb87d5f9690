#pragma once

#include "engine/p2p/packet/TPeerInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plimo_p2p::detail {

class ProtocolAdapter;

/// The manager's shared settings and services as each file download sees
/// them. Kinds are the files' download kinds; "flag" is the file's provider
/// flag.
///
/// Thread contract: every operation may be called from any thread and takes
/// no lock of the manager except where said; the setting reads may see an
/// old or a new value while the engine changes it.
class IFtpInfoProvider {
public:
    virtual ~IFtpInfoProvider() = default;

    virtual std::int32_t GetSearchCountLimit() const = 0;
    /// The peer limit, at least 8 when `boosted`, plus the extra peers of
    /// kind 1 when `withExtra`.
    virtual std::int32_t GetPeerLimit(std::int32_t kind, bool boosted, bool withExtra) const = 0;
    /// Files whose status was 2, 3 or 4 in the worker's last file pass.
    virtual std::int32_t GetActiveFileCount() const = 0;
    /// Bytes per second.
    virtual std::int32_t GetMinSpeed(std::int32_t kind, bool flag) const = 0;
    /// Percent of the file's rate.
    virtual std::int32_t GetSpeedLevel(std::int32_t kind, bool flag) const = 0;
    /// 1024-byte blocks at the start of a file.
    virtual std::int32_t GetHeadBlockCount(std::int32_t kind) const = 0;
    /// Ends the worker's current wait, or the next one when it is not waiting.
    virtual void Wake() = 0;
    /// `Wake` that also has the worker run a file pass at once, for work that
    /// only a pass does (a file's HTTP events, its next HTTP range).
    virtual void WakeForPass() = 0;
    /// Milliseconds.
    virtual std::int32_t GetSearchInterval() const = 0;
    virtual std::int32_t GetQuickSearchInterval() const = 0;
    virtual bool AllowHttpAfterRefusal() const = 0;
    virtual bool IsPushOffered() const = 0;
    /// Runs `task` on the worker, under the file-table lock, if file `id` is
    /// still in the table and not stopped then; else drops it. Takes the file
    /// task lock; may be called with the file-table lock held, never with
    /// the task lock.
    virtual void PostToFile(std::int32_t id, std::function<void()> task) = 0;
    /// Up to `n` cached peers of each family for the file text: key 1 the
    /// first family, key 2 the second, each present only when it has peers.
    virtual std::map<std::int32_t, std::vector<TPeerInfo>> TakeCachedSources(const std::string& text,
                                                                             std::uint8_t n) = 0;
    /// Caches the peers under the file text, each by its family.
    virtual void PutSources(const std::string& text, const std::vector<TPeerInfo>& peers) = 0;
    /// The message adapter of family 1 or 2; any other value gives family 2's.
    /// It lives as long as the provider.
    virtual ProtocolAdapter& GetAdapter(std::int32_t family) const = 0;
};

}  // namespace plimo_p2p::detail
