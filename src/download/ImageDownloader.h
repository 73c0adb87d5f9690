#pragma once

#include "platform/graphics/Image.h"
#include "platform/graphics/ImageLoader.h"
#include "platform/value/Error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

/// Pictures by URL for the views (album pictures, singer portraits): the
/// image loader with its disk cache in the singer-photo folder under the
/// name space "images", apart from any other cache of the loader. Every
/// image request first passes the requester's HEAD probe, so it goes to the
/// way to its host that answered, with that way's "host" header.
///
/// Threads: every operation from any thread; handlers run once, on the main
/// thread.
class ImageDownloader {
public:
    using CompleteHandler =
        std::function<void(const std::shared_ptr<plat::Image>& image, const std::optional<plat::Error>& error)>;

    static ImageDownloader& shared();

    /// The picture and no error, or no picture and the loader's (or the URL
    /// session's) error.
    void downloadWithImageLink(const std::string& url, CompleteHandler handler) const;
    /// The same, decoded for a view of `shownAt` device pixels: no larger
    /// than it needs to cover them.
    void downloadWithImageLink(const std::string& url, plat::PixelSize shownAt, CompleteHandler handler) const;

    std::shared_ptr<plat::ImageLoader> imageManager() const;
    void setImageManager(std::shared_ptr<plat::ImageLoader> imageManager);

private:
    ImageDownloader();

    mutable std::mutex mutex_;
    std::shared_ptr<plat::ImageLoader> imageManager_;
};
