#pragma once

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCache.h"
#include "platform/graphics/ImageFetcher.h"
#include "platform/value/Error.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

/// Loads pictures by URL: from the memory cache, else from the disk cache,
/// else through the downloader. A picture that came over the network is
/// kept in both caches; a disk file that no longer decodes is deleted and
/// fetched again. The caches keep no expiry.
///
/// Only http and https URLs are loaded, so that an address from outside can
/// never make the loader read a local file.
///
/// A load may name the device pixels the picture is shown at: it is then
/// decoded no larger than needed (see `decodeImage`). Each size of a URL is
/// a picture of its own in memory; the disk keeps the bytes once per URL.
///
/// Threads: `load` from any thread. Every completion runs once, on the main
/// queue, also for a hit; loads of one URL and size that overlap share one
/// transfer.
/// Work in flight keeps what it needs, so the loader may go before it ends.
class ImageLoader {
public:
    using Completion = std::function<void(const std::shared_ptr<Image>& image, const std::optional<Error>& error)>;

    ImageLoader(std::shared_ptr<ImageCache> imageCache, std::shared_ptr<ImageFetcher> imageDownloader);

    const std::shared_ptr<ImageCache>& imageCache() const { return imageCache_; }
    const std::shared_ptr<ImageFetcher>& imageDownloader() const { return imageDownloader_; }

    void load(const std::string& url, Completion completion) const { load(url, std::nullopt, std::move(completion)); }
    void load(const std::string& url, std::optional<PixelSize> shownAt, Completion completion) const;

private:
    struct Waiting {
        std::mutex mutex;
        /// By the memory cache's key: URL and size.
        std::map<std::string, std::vector<Completion>> byKey;
    };

    static void loadFromDiskOrNetwork(const std::shared_ptr<ImageCache>& cache,
                                      const std::shared_ptr<ImageFetcher>& downloader,
                                      const std::shared_ptr<Waiting>& waiting, const std::string& url,
                                      const std::optional<PixelSize>& shownAt);
    static void finish(Waiting& waiting, const std::string& key, const std::shared_ptr<Image>& image,
                       const std::optional<Error>& error);

    const std::shared_ptr<ImageCache> imageCache_;
    const std::shared_ptr<ImageFetcher> imageDownloader_;
    const std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace plat
