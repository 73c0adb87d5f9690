#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>

namespace mobilep2p::online {

/// The online session with the service, as far as others read it: what the
/// login reported about this peer.
/// Thread contract: any thread.
class Core {
public:
    virtual ~Core() = default;
    virtual std::int64_t GetPeerId() const = 0;
    virtual communicate::TInAddr GetPublicAddr() const = 0;
    virtual std::int32_t GetPublicPort() const = 0;
};

}  // namespace mobilep2p::online
