#pragma once

#include "engine/p2p/common/KDownErrorCode.h"
#include "engine/p2p/common/TDownloadStatistics.h"

#include <memory>

namespace engine {

/// Travels as "p2p_stat_fail" with the event that ends a peer-to-peer
/// download in failure.
struct P2PFailStatistics {
    plimo_p2p::KDownErrorCode code{};
    bool httpDead = false;
    std::shared_ptr<plimo_p2p::TDownloadStatistics> statistics;  // null when the manager had none
};

}  // namespace engine
