/*
 * Remembers file hashes in a list ordered by use, with a map from path to list node for lookup.
 * Both methods read the file's size and time first, before taking the mutex, so slow disk access
 * does not hold up other threads.
 */
#include "player/playback/LocalHashCache.h"

namespace {

struct FileStamp {
    std::uintmax_t size;
    std::filesystem::file_time_type modified;
};

std::optional<FileStamp> stampOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return FileStamp{size, modified};
}

}  // namespace

std::optional<std::string> LocalHashCache::hashWithPath(const std::filesystem::path& path) {
    const auto stamp = stampOf(path);
    if (!stamp) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = index_.find(path);
    if (it == index_.end()) return std::nullopt;
    // Splicing relinks the node without copying it, so the iterator in `index_` stays valid. An
    // outdated record also moves to the front, where it waits for `setHash` to overwrite it.
    order_.splice(order_.begin(), order_, it->second);
    const Record& record = it->second->second;
    if (record.size != stamp->size || record.modified != stamp->modified) return std::nullopt;
    return record.hash;
}

void LocalHashCache::setHash(const std::string& hash, const std::filesystem::path& path) {
    const auto stamp = stampOf(path);
    if (!stamp) return;
    Record record{stamp->size, stamp->modified, hash};
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(path); it != index_.end()) {
        it->second->second = std::move(record);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    order_.emplace_front(path, std::move(record));
    index_.emplace(path, order_.begin());
    // Each call adds at most one entry, so one eviction is enough. The index goes first because
    // its key is read from the node being dropped.
    if (order_.size() > capacity_) {
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}
