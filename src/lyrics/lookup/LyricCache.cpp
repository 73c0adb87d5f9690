#include "lyrics/lookup/LyricCache.h"

LyricCache& LyricCache::shared() {
    // Lookups finish on worker threads that may outlive main; the cache
    // stays until the process ends so none of them meets a destroyed map.
    static auto* const cache = new LyricCache;
    return *cache;
}

void LyricCache::setLyric(std::shared_ptr<LyricModel> model, const std::optional<std::string>& hash) {
    if (!model || !hash || hash->empty()) return;
    std::lock_guard lock(mutex_);
    cache_[*hash] = std::move(model);
}

std::shared_ptr<LyricModel> LyricCache::getLyricWithHash(const std::optional<std::string>& hash) const {
    if (!hash || hash->empty()) return nullptr;
    std::lock_guard lock(mutex_);
    const auto found = cache_.find(*hash);
    return found == cache_.end() ? nullptr : found->second;
}
