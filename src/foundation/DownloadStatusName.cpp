/*
 * Turns a download result code into its name by indexing a constant table. The position in the
 * table is the code, so inserting or removing an entry renames each code after it.
 */
#include "foundation/DownloadStatusName.h"

#include <array>

namespace {

// Indexed by code; 26 to 29 have no name.
constexpr std::array<std::string_view, 35> kNames = {
    "DOWN_OK",
    "DOWN_NO_KEY",
    "DOWN_SHOULD_CHANGE_URL",
    "DOWN_TIMEOUT",
    "DOWN_CANT_CREATE_FILE",
    "DOWN_CANT_WRITE_FILE",
    "DOWN_CANT_READ_FILE",
    "DOWN_CLOSE_STREAM_BY_STOP",
    "DOWN_GET_FILE_SIZE_ERROR",
    "DOWN_NO_NETWORK",
    "DOWN_CLOSE_STREAM_BY_DELETE",
    "DOWN_DNS_RESOLVE_ERROR",
    "DOWN_HTTP_CONNECT_ERROR",
    "DOWN_HTTP_RESOURCE_ERROR",
    "DOWN_HTTP_STATUS_CODE_ERROR",
    "DOWN_DISK_FULL",
    "DOWN_CLOSE_STREAM_BY_WIFI_ONLY",
    "DOWN_CHECK_SUM_ERROR",
    "DOWN_CLOSE_STREAM_BY_TRAFFIC_PROTECTION",
    "DOWN_CANT_OPEN_FILE",
    "DOWN_SEAFILE_NEEDCHARGE",
    "DOWN_SEAFILE_FORBIDDEN",
    "DOWN_TRACKER_NEEDCHARGE",
    "DOWN_TRACKER_FORBIDDEN",
    "DOWN_TRACKER_NO_M4A",
    "DOWN_CREATE_PROTOCOL_ERROR",
    {},
    {},
    {},
    {},
    "DOWN_TARGET_FILE_ALREADY_EXISTS",
    "DOWN_CANT_OPEN_SOURCE_FILE",
    "DOWN_CANT_READ_SOURCE_FILE",
    "DOWN_CANT_CREATE_TARGET_FILE",
    "DOWN_CANT_WRITE_TARGET_FILE",
};

}  // namespace

std::optional<std::string_view> download_status_name(int code) {
    // The order of the tests matters: the sign is checked before the cast and the range before the
    // table is read. Code 35 fails the range test, 27 finds an empty entry, and 34 gives the last
    // name.
    if (code < 0 || static_cast<std::size_t>(code) >= kNames.size() || kNames[code].empty()) return std::nullopt;
    return kNames[code];
}
