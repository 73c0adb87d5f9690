#pragma once

#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/packet/TPeerInfo.h"
#include "engine/p2p/source/SourceProvider.h"

#include <vector>

namespace plimo_p2p::detail {

/// Peers of one family remembered by the manager's source caches, offered
/// before the resource servers' peers.
///
/// Thread contract: owned by a file; used on the manager's worker only.
class DownloadFile::CachePeerProvider final : public SourceProvider {
public:
    void Append(const std::vector<TPeerInfo>& peers);

    std::int32_t Count() const override { return static_cast<std::int32_t>(peers_.size()); }
    /// `other` is not used: nothing stands before the caches.
    TakenCounts Take(SourceProvider* other, std::int32_t n, const Filter& filter) override;

private:
    std::vector<TPeerInfo> peers_;
};

}  // namespace plimo_p2p::detail
