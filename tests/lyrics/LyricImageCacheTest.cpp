/*
 * Checks which images the lyric image cache keeps alive and which it lets go. The tests watch this
 * through weak references and lookups: the ring, sized by setMaxCacheCount, holds the newest
 * images, while the lookup tree alone does not keep an image alive. Lookups go by lyric index,
 * text and draw kind.
 */
#include "lyrics/draw/LyricImageCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::shared_ptr<plat::Image> anImage() { return std::make_shared<plat::Image>(plat::Size{2, 2}, 1); }

/// Adds one image per line "0", "1", … of lyric index 0 and hands back only
/// weak references, so that the cache alone keeps them alive.
std::vector<std::weak_ptr<plat::Image>> addLines(LyricImageCache& cache, int first, int count) {
    std::vector<std::weak_ptr<plat::Image>> added;
    for (int i = first; i < first + count; ++i) {
        // The weak reference is taken before the move; afterwards no strong reference stays here,
        // so expiry shows what the cache itself holds.
        auto image = anImage();
        added.push_back(image);
        cache.addImage(std::move(image), 0, std::to_string(i), "nodraw");
    }
    return added;
}

bool found(const LyricImageCache& cache, int line) {
    return cache.getImagelyric(0, std::to_string(line), "nodraw") != nullptr;
}

TEST(LyricImageCacheTest, RingKeepsTheNewestImagesAndLetsTheOldestGo) {
    LyricImageCache cache;
    cache.setMaxCacheCount(3);
    // Four images into three places: "0" is overwritten, and its memory is really released, not
    // just hidden from lookup.
    const auto added = addLines(cache, 0, 4);
    EXPECT_FALSE(found(cache, 0));
    EXPECT_TRUE(added[0].expired());
    for (int line : {1, 2, 3}) EXPECT_TRUE(found(cache, line)) << line;

    // Two more push out "1" and "2", which leaves "3", "4" and "5".
    addLines(cache, 4, 2);
    for (int line : {0, 1, 2}) EXPECT_FALSE(found(cache, line)) << line;
    for (int line : {3, 4, 5}) EXPECT_TRUE(found(cache, line)) << line;
}

TEST(LyricImageCacheTest, WithoutARingAnImageLivesOnlyWhileSomethingElseHoldsIt) {
    LyricImageCache cache;
    auto image = anImage();
    // No count was set, so the cache takes no lasting hold, and the local pointer is the one that
    // keeps the image.
    cache.addImage(image, 1, "line", "draw");
    EXPECT_EQ(cache.getImagelyric(1, "line", "draw"), image);
    image.reset();
    EXPECT_EQ(cache.getImagelyric(1, "line", "draw"), nullptr);
}

TEST(LyricImageCacheTest, AKeyHoldsOneImageAndEveryLevelOfTheKeyCounts) {
    LyricImageCache cache;
    cache.setMaxCacheCount(8);
    const auto first = anImage();
    const auto second = anImage();
    cache.addImage(first, 0, "same words", "nodraw");
    cache.addImage(second, 0, "same words", "nodraw");
    // The second image replaces the first under the same key, although the ring has room for both.
    EXPECT_EQ(cache.getImagelyric(0, "same words", "nodraw"), second);

    // Each lookup below changes one level of the key and must miss.
    EXPECT_EQ(cache.getImagelyric(1, "same words", "nodraw"), nullptr);
    EXPECT_EQ(cache.getImagelyric(0, "other words", "nodraw"), nullptr);
    EXPECT_EQ(cache.getImagelyric(0, "same words", "draw"), nullptr);
    EXPECT_EQ(cache.getImagelyric(0, "", ""), nullptr);
}

TEST(LyricImageCacheTest, ClearEmptiesTheTreeAndReleasesTheRing) {
    LyricImageCache cache;
    cache.setMaxCacheCount(2);
    const auto added = addLines(cache, 0, 2);
    cache.clear();
    for (int line : {0, 1}) EXPECT_FALSE(found(cache, line));
    for (const auto& image : added) EXPECT_TRUE(image.expired());

    // The ring starts over from its first place.
    addLines(cache, 10, 3);
    // Three images go into the two places, so "10", the first after the clear, is the one dropped.
    EXPECT_FALSE(found(cache, 10));
    EXPECT_TRUE(found(cache, 11));
    EXPECT_TRUE(found(cache, 12));
}

TEST(LyricImageCacheTest, ChangingTheCountKeepsTheNewestImagesAndTheOldestFirstOrder) {
    LyricImageCache cache;
    cache.setMaxCacheCount(4);
    addLines(cache, 0, 6);  // the ring wrapped: 2, 3, 4, 5 with 2 the oldest
    cache.setMaxCacheCount(2);
    // Shrinking from four places to two drops "2" and "3", the oldest of those still held.
    for (int line : {0, 1, 2, 3}) EXPECT_FALSE(found(cache, line)) << line;
    for (int line : {4, 5}) EXPECT_TRUE(found(cache, line)) << line;

    cache.setMaxCacheCount(3);
    addLines(cache, 6, 2);  // 6 fills the new place, 7 replaces the oldest, 4
    EXPECT_FALSE(found(cache, 4));
    for (int line : {5, 6, 7}) EXPECT_TRUE(found(cache, line)) << line;

    // A count of zero releases what the ring held.
    cache.setMaxCacheCount(0);
    for (int line : {5, 6, 7}) EXPECT_FALSE(found(cache, line)) << line;
    EXPECT_EQ(cache.maxCacheCount(), 0u);
}

}  // namespace
