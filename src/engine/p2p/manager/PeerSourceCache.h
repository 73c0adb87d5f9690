#pragma once

#include "engine/p2p/packet/TPeerInfo.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plimo_p2p::detail {

/// Peers that one download of a file learned, kept for about ten seconds so
/// that another download of the same file text can start with them instead
/// of asking the resource server again.
///
/// Thread contract: every operation may be called from any thread; each
/// takes the cache's own mutex, a leaf lock, for its map work.
class PeerSourceCache {
public:
    /// A peer already cached under `text` moves to the end with a new stamp.
    void Add(const std::string& text, const std::vector<TPeerInfo>& peers);
    /// Removes and returns up to `n` peers of `text`, oldest first. An entry
    /// emptied here stays until the next expiry.
    std::vector<TPeerInfo> Take(const std::string& text, std::uint8_t n);
    /// Drops records older than 9999 ms and then empty entries; does nothing
    /// when the last run was less than a second ago.
    void Expire();
    /// True when no entry is kept, emptied ones included: nothing to expire.
    bool IsEmpty() const;

private:
    struct Record {
        std::uint32_t stamp;
        TPeerInfo peer;
    };

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Record>> entries_;
    /// Unset until the first expiry, which therefore runs at once.
    std::optional<std::uint32_t> lastExpiry_;
};

}  // namespace plimo_p2p::detail
