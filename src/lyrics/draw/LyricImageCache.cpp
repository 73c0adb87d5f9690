/*
 * Finds line images through nested maps whose leaves are weak, while a separate ring of strong
 * references decides how long the cache itself keeps them alive. Adding fills the leaf first and
 * then enters the ring, so an image pushed out of the ring is still found while some other owner
 * holds it. An expired image leaves its map entries behind; only clearing removes them.
 */
#include "lyrics/draw/LyricImageCache.h"

#include <algorithm>
#include <string>

std::shared_ptr<plat::Image> LyricImageCache::getImagelyric(std::uint64_t lyricIndex, std::string_view text,
                                                            std::string_view styleName) const {
    const auto lyric = lyricImages_.find(lyricIndex);
    if (lyric == lyricImages_.end()) return nullptr;
    const auto line = lyric->second.textImages.find(text);
    if (line == lyric->second.textImages.end()) return nullptr;
    const auto named = line->second.nameImages.find(styleName);
    if (named == line->second.nameImages.end()) return nullptr;
    return named->second.image.lock();
}

void LyricImageCache::addImage(std::shared_ptr<plat::Image> image, std::uint64_t lyricIndex, std::string_view text,
                               std::string_view styleName) {
    auto& lines = lyricImages_[lyricIndex].textImages;
    auto line = lines.find(text);
    if (line == lines.end()) line = lines.emplace(std::string(text), TextImage{}).first;
    auto& names = line->second.nameImages;
    auto named = names.find(styleName);
    if (named == names.end()) named = names.emplace(std::string(styleName), NameImage{}).first;
    named->second.name = named->first;
    named->second.image = image;
    keepAlive(std::move(image));
}

void LyricImageCache::keepAlive(std::shared_ptr<plat::Image> image) {
    if (maxCacheCount_ == 0) return;
    if (images_.size() < maxCacheCount_) {
        images_.push_back(std::move(image));
    } else {
        images_[index_] = std::move(image);
    }
    // While the ring fills, the index equals its size, so it wraps to 0, the oldest slot, just as
    // the ring becomes full.
    if (++index_ == maxCacheCount_) index_ = 0;
}

void LyricImageCache::clear() {
    lyricImages_.clear();
    images_.clear();
    index_ = 0;
}

// With a count of 3 and slots D B C, index 1 marks B as the oldest. Rotating gives B C D, and
// shrinking to 2 leaves C D with the index at 0.
void LyricImageCache::setMaxCacheCount(std::uint64_t count) {
    // Oldest first, so that the ring can shrink from its front and go on
    // replacing the oldest after growing.
    if (images_.size() == maxCacheCount_ && index_ < images_.size()) {
        std::rotate(images_.begin(), images_.begin() + static_cast<std::ptrdiff_t>(index_), images_.end());
    }
    if (images_.size() > count) {
        images_.erase(images_.begin(), images_.end() - static_cast<std::ptrdiff_t>(count));
    }
    maxCacheCount_ = count;
    // The next free slot, or 0 when the ring is exactly full; a count of 0 must not reach the
    // modulo.
    index_ = count == 0 ? 0 : images_.size() % count;
}
