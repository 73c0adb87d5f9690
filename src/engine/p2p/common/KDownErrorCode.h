#pragma once

#include <cstdint>

namespace plimo_p2p {

/// Why a file download from peers gave up; the engine passes the code on to
/// its task unchanged.
enum KDownErrorCode : std::int32_t {
    kSearchesExhausted = 1,
    kSearchTimeouts = 2,
    kSearchesEndedEarly = 3,
    kResourceRefused146 = 11,
    kResourceRefused147 = 12,
    kNoPeerPossible = 14,
    kSizeUndecided = 15,
    kResourceRefused148 = 16,
};

}  // namespace plimo_p2p
