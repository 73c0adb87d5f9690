#pragma once

#include <cstdint>
#include <string>

namespace plimo_p2p {

/// The manager-wide values the engine reads with `GetParams`, changes and
/// hands back with `SetParams`.
struct P2PManagerParams {
    std::int32_t peerLimit = 5;
    std::int32_t searchCountLimit = 5;
    std::int32_t thirdValue = 3;
    /// 0 (or -1) means no limit.
    std::int64_t limit = 0;
    std::string text;
    /// Ignored by `SetParams`; `GetParams` returns it empty.
    std::string secondText;
};

}  // namespace plimo_p2p
