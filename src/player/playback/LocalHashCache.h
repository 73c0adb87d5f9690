#pragma once

#include "player/playback/PlayingInfoServices.h"

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

/// The song-hash store kept in memory while no database store is installed.
/// A hash is given again only while the file keeps the size and modification
/// time it had when the hash was recorded; the least recently used hash is
/// forgotten first once `capacity` are kept. Threads: any.
class LocalHashCache : public PlayingSongHashStore {
public:
    explicit LocalHashCache(std::size_t capacity) : capacity_(capacity) {}

    std::optional<std::string> hashWithPath(const std::filesystem::path& path) override;
    void setHash(const std::string& hash, const std::filesystem::path& path) override;

private:
    struct Record {
        std::uintmax_t size;
        std::filesystem::file_time_type modified;
        std::string hash;
    };
    using Entry = std::pair<std::filesystem::path, Record>;

    const std::size_t capacity_;
    std::mutex mutex_;
    std::list<Entry> order_;  // most recently used first
    std::map<std::filesystem::path, std::list<Entry>::iterator> index_;
};
