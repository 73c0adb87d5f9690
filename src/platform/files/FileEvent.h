#pragma once

#include <cstdint>
#include <string>

namespace plat {

/// What happened to one path, as the file-level mode of `FileEventStream`
/// reports it. The flag values are the ones the callers test for.
enum FileEventFlag : std::uint32_t {
    kFileEventItemCreated = 0x100,
    kFileEventItemRemoved = 0x200,
    kFileEventItemRenamed = 0x800,
    kFileEventItemModified = 0x1000,
};

struct FileEvent {
    std::string path;
    std::uint32_t flags = 0;
    /// Grows by one for each event; the two halves of one move are
    /// consecutive, the old path first.
    std::uint64_t id = 0;

    friend bool operator==(const FileEvent&, const FileEvent&) = default;
};

}  // namespace plat
