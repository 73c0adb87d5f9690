#pragma once

#include <cstdint>

namespace engine {

/// Engine error codes that the cache streams and the file copier report; a
/// stream's close reason is the code plus `kCloseReasonBase`.
enum DownErrorCode : std::int32_t {
    DOWN_OK = 0,
    DOWN_CANT_CREATE_FILE = 4,
    DOWN_CANT_WRITE_FILE = 5,
    DOWN_CANT_READ_FILE = 6,
    DOWN_DISK_FULL = 15,
    DOWN_CANT_OPEN_FILE = 19,
    DOWN_TARGET_FILE_ALREADY_EXISTS = 30,
    DOWN_CANT_OPEN_SOURCE_FILE = 31,
    DOWN_CANT_READ_SOURCE_FILE = 32,
    DOWN_CANT_CREATE_TARGET_FILE = 33,
    DOWN_CANT_WRITE_TARGET_FILE = 34,
};

inline constexpr std::int32_t kCloseReasonBase = 100;

constexpr std::int32_t CloseReasonFor(DownErrorCode code) { return code + kCloseReasonBase; }

}  // namespace engine
