#pragma once

#include "platform/graphics/Image.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace plat {

/// Decoded pictures by key, bounded by the bytes of their pixels; the one
/// used longest ago goes first. Thread-safe.
class ImageMemoryCache {
public:
    explicit ImageMemoryCache(std::size_t limitBytes) : limitBytes_(limitBytes) {}

    /// Nothing when absent; a hit counts as a use.
    std::shared_ptr<Image> find(const std::string& key);
    /// A picture larger than the whole limit is not kept.
    void store(const std::string& key, std::shared_ptr<Image> image);
    std::size_t totalBytes() const;

    /// What a picture's pixels take.
    static std::size_t costOf(const Image& image);

private:
    using Entry = std::pair<std::string, std::shared_ptr<Image>>;

    void removeLocked(std::list<Entry>::iterator entry);

    const std::size_t limitBytes_;
    mutable std::mutex mutex_;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
    std::size_t totalBytes_ = 0;
};

}  // namespace plat
