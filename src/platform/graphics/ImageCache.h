#pragma once

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageMemoryCache.h"
#include "platform/graphics/PixelSize.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// The loader's two caches: decoded pictures in memory, one per URL and size
/// shown at, and the downloaded bytes on disk, one file per URL in
/// `<diskFolder>/<nameSpace>/`, named by the lower-case hexadecimal MD5 of
/// the URL text so that no URL text ever becomes part of a path.
/// Thread-safe.
class ImageCache {
public:
    static constexpr std::size_t kDefaultMemoryLimitBytes = std::size_t{64} << 20;

    ImageCache(std::string_view nameSpace, const std::filesystem::path& diskFolder,
               std::size_t memoryLimitBytes = kDefaultMemoryLimitBytes);

    const std::filesystem::path& diskCachePath() const { return diskCachePath_; }
    std::filesystem::path cachePathForKey(std::string_view url) const;

    /// What a picture decoded for `shownAt` (or at full size) is kept under
    /// in memory; a size without area is full size.
    static std::string memoryKey(const std::string& url, const std::optional<PixelSize>& shownAt);

    std::shared_ptr<Image> imageFromMemory(const std::string& url,
                                           const std::optional<PixelSize>& shownAt = std::nullopt) {
        return memory_.find(memoryKey(url, shownAt));
    }
    void storeInMemory(const std::string& url, std::shared_ptr<Image> image,
                       const std::optional<PixelSize>& shownAt = std::nullopt) {
        memory_.store(memoryKey(url, shownAt), std::move(image));
    }

    /// The stored bytes, or nothing when there is no file or it is larger
    /// than `maxBytes` (no picture of ours ever is).
    std::optional<std::string> dataFromDisk(std::string_view url, std::size_t maxBytes) const;
    /// Written atomically: a reader sees the old file or the new one.
    bool storeOnDisk(std::string_view url, std::string_view data) const;
    void removeFromDisk(std::string_view url) const;

private:
    const std::filesystem::path diskCachePath_;
    ImageMemoryCache memory_;
};

}  // namespace plat
