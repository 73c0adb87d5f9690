/*
 * Translates the failure kinds of HTTP and peer-to-peer downloads into the engine's own error
 * codes. Both functions are plain mappings without state, and their default cases give every input
 * a result.
 */
#include "engine/download/task/FailureCode.h"

#include "engine/p2p/common/KDownErrorCode.h"

namespace engine {

DownErrorCode HttpFailureCode(std::int32_t kind) {
    // Status codes are tested before the small kinds of the switch. The 2xx range is left out on
    // purpose of the test: 404 gives the status error, but 206 falls through to the default.
    if ((kind >= 100 && kind <= 199) || (kind >= 300 && kind <= 599)) return DOWN_HTTP_STATUS_CODE_ERROR;
    switch (kind) {
        case 2: return DOWN_DNS_RESOLVE_ERROR;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 13: return DOWN_HTTP_CONNECT_ERROR;
        case 8:
        case 9:
        case 10: return DOWN_HTTP_RESOURCE_ERROR;
        case 11: return DOWN_NO_NETWORK;
        case 12: return DOWN_TIMEOUT;
        default: return DOWN_SHOULD_CHANGE_URL;
    }
}

DownErrorCode P2pFailureCode(std::int32_t kind) {
    switch (kind) {
        case plimo_p2p::kSearchesExhausted: return DOWN_P2P_SEARCHES_EXHAUSTED;
        case plimo_p2p::kSearchTimeouts: return DOWN_P2P_SEARCH_TIMEOUTS;
        case plimo_p2p::kSearchesEndedEarly: return DOWN_P2P_SEARCHES_ENDED_EARLY;
        case plimo_p2p::kResourceRefused146: return DOWN_SEAFILE_NEEDCHARGE;
        case plimo_p2p::kResourceRefused147: return DOWN_SEAFILE_FORBIDDEN;
        case plimo_p2p::kSizeUndecided: return DOWN_SIZE_UNDECIDED;
        case plimo_p2p::kResourceRefused148: return DOWN_P2P_RESOURCE_REFUSED;
        default: return DOWN_TIMEOUT;
    }
}

}  // namespace engine
