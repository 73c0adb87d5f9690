#pragma once

#include "lyrics/draw/LyricImage.h"

#include "platform/graphics/Image.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

/// The rendered line images of a lyric view, by lyric index, line text and
/// style name. A ring of at most `maxCacheCount()` strong references keeps
/// the newest images alive and lets the oldest go first; the tree itself
/// only points at them, so a key whose image the ring let go misses.
///
/// Thread contract: main thread only.
class LyricImageCache {
public:
    /// The image, or nothing when a level of the tree is missing or the
    /// image is gone. Looking up allocates nothing.
    std::shared_ptr<plat::Image> getImagelyric(std::uint64_t lyricIndex, std::string_view text,
                                               std::string_view styleName) const;
    /// Files the image under the key, replacing an earlier one, and puts it
    /// into the ring; with a count of 0 nothing in the cache holds it.
    void addImage(std::shared_ptr<plat::Image> image, std::uint64_t lyricIndex, std::string_view text,
                  std::string_view styleName);
    /// Empties the tree and the ring.
    void clear();

    std::uint64_t maxCacheCount() const { return maxCacheCount_; }
    /// A smaller count lets the oldest images go at once.
    void setMaxCacheCount(std::uint64_t count);

private:
    void keepAlive(std::shared_ptr<plat::Image> image);

    std::uint64_t maxCacheCount_ = 0;
    std::map<std::uint64_t, LyricImage> lyricImages_;
    /// The ring: once full, `index_` is the oldest image, replaced next.
    std::vector<std::shared_ptr<plat::Image>> images_;
    std::uint64_t index_ = 0;
};
