/*
 * Numbers the ways a download can fail and shifts them into the separate range that streams use
 * for close reasons. The enumeration is unscoped with a fixed 32-bit type, so a code converts to
 * the plain integer out-parameters of callers such as the file copier without a cast.
 */
#pragma once

#include <cstdint>

namespace engine {

/// Engine error codes: the error of a failed task's state record; a
/// stream's close reason is the code plus `kCloseReasonBase`.
enum DownErrorCode : std::int32_t {
    DOWN_OK = 0,
    DOWN_NO_KEY = 1,
    DOWN_SHOULD_CHANGE_URL = 2,
    DOWN_TIMEOUT = 3,
    DOWN_CANT_CREATE_FILE = 4,
    DOWN_CANT_WRITE_FILE = 5,
    DOWN_CANT_READ_FILE = 6,
    DOWN_CLOSE_STREAM_BY_STOP = 7,
    DOWN_GET_FILE_SIZE_ERROR = 8,
    DOWN_NO_NETWORK = 9,
    DOWN_CLOSE_STREAM_BY_DELETE = 10,
    DOWN_DNS_RESOLVE_ERROR = 11,
    DOWN_HTTP_CONNECT_ERROR = 12,
    DOWN_HTTP_RESOURCE_ERROR = 13,
    DOWN_HTTP_STATUS_CODE_ERROR = 14,
    DOWN_DISK_FULL = 15,
    DOWN_CLOSE_STREAM_BY_WIFI_ONLY = 16,
    DOWN_CHECK_SUM_ERROR = 17,
    DOWN_CLOSE_STREAM_BY_TRAFFIC_PROTECTION = 18,
    DOWN_CANT_OPEN_FILE = 19,
    DOWN_SEAFILE_NEEDCHARGE = 20,
    DOWN_SEAFILE_FORBIDDEN = 21,
    DOWN_TRACKER_NEEDCHARGE = 22,
    DOWN_TRACKER_FORBIDDEN = 23,
    DOWN_TRACKER_NO_M4A = 24,
    DOWN_CREATE_PROTOCOL_ERROR = 25,
    // 26 to 29, 41 and 42 carry no report name.
    DOWN_P2P_SEARCHES_EXHAUSTED = 26,
    DOWN_P2P_SEARCH_TIMEOUTS = 27,
    DOWN_P2P_SEARCHES_ENDED_EARLY = 28,
    DOWN_SIZE_UNDECIDED = 29,
    DOWN_TARGET_FILE_ALREADY_EXISTS = 30,
    DOWN_CANT_OPEN_SOURCE_FILE = 31,
    DOWN_CANT_READ_SOURCE_FILE = 32,
    DOWN_CANT_CREATE_TARGET_FILE = 33,
    DOWN_CANT_WRITE_TARGET_FILE = 34,
    // Numbering jumps from 34 to 41, so a code added between these two needs an explicit value.
    DOWN_SLICE_LIST_UNAPPLIED = 41,
    DOWN_P2P_RESOURCE_REFUSED = 42,
};

inline constexpr std::int32_t kCloseReasonBase = 100;

// DOWN_CLOSE_STREAM_BY_STOP (7) becomes 107, and even DOWN_OK becomes 100, so a listed code never
// turns into 0, which the huge stream's GetCloseReason gives when no part has a reason.
constexpr std::int32_t CloseReasonFor(DownErrorCode code) { return code + kCloseReasonBase; }

}  // namespace engine
