/*
 * Keeps a recency list that owns the pictures and a map of iterators into it, both guarded by one
 * mutex. A lookup moves its entry to the front, and a store drops entries from the back until the
 * new one fits.
 */
#include "platform/graphics/ImageMemoryCache.h"

namespace plat {

std::size_t ImageMemoryCache::costOf(const Image& image) {
    return static_cast<std::size_t>(image.stride()) * static_cast<std::size_t>(image.pixelHeight());
}

std::shared_ptr<Image> ImageMemoryCache::find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator held in the map stays valid.
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->second;
}

void ImageMemoryCache::store(const std::string& key, std::shared_ptr<Image> image) {
    if (!image) return;
    const std::size_t cost = costOf(*image);
    const std::lock_guard lock(mutex_);
    // The old picture goes before the size check, so storing one that is too large still empties
    // the key.
    if (const auto found = byKey_.find(key); found != byKey_.end()) removeLocked(found->second);
    if (cost > limitBytes_) return;
    while (totalBytes_ + cost > limitBytes_) removeLocked(std::prev(recent_.end()));
    recent_.emplace_front(key, std::move(image));
    byKey_.emplace(key, recent_.begin());
    totalBytes_ += cost;
}

std::size_t ImageMemoryCache::totalBytes() const {
    const std::lock_guard lock(mutex_);
    return totalBytes_;
}

void ImageMemoryCache::removeLocked(std::list<Entry>::iterator entry) {
    totalBytes_ -= costOf(*entry->second);
    // The key is read from the list entry, so the map must be cleared before the node is erased.
    byKey_.erase(entry->first);
    recent_.erase(entry);
}

}  // namespace plat
