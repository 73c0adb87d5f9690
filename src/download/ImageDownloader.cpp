/*
 * Keeps one image loader, built over a disk cache and the shared fetcher, and passes each load to
 * whichever loader is current. The constructor installs the request preparer on the fetcher's
 * shared instance, so other users of that instance get it too. Both download calls fetch the
 * loader through the locked getter, so it can be swapped while other threads start loads.
 */
#include "download/ImageDownloader.h"

#include "foundation/folders/DirectoryManager.h"
#include "service/http/ZQHttpRequester.h"

namespace {

constexpr const char* kImageNameSpace = "images";

}  // namespace

ImageDownloader& ImageDownloader::shared() {
    static ImageDownloader instance;
    return instance;
}

ImageDownloader::ImageDownloader() {
    auto downloader = plat::ImageFetcher::shared();
    // The preparer runs on the loader's worker queue, where blocking on the
    // probe holds up only this one fetch.
    downloader->setRequestPreparer(
        [](const plat::UrlRequest& request) { return ZQHttpRequester::shared().ackRequest(request); });
    imageManager_ = std::make_shared<plat::ImageLoader>(
        std::make_shared<plat::ImageCache>(kImageNameSpace, DirectoryManager::portraitFolderURL()),
        std::move(downloader));
}

void ImageDownloader::downloadWithImageLink(const std::string& url, CompleteHandler handler) const {
    imageManager()->load(url, std::move(handler));
}

void ImageDownloader::downloadWithImageLink(const std::string& url, plat::PixelSize shownAt,
                                            CompleteHandler handler) const {
    imageManager()->load(url, shownAt, std::move(handler));
}

// Hands out a copy of the pointer: a load under way keeps its loader alive even if setImageManager
// replaces it, and the lock is not held while that load runs.
std::shared_ptr<plat::ImageLoader> ImageDownloader::imageManager() const {
    const std::lock_guard lock(mutex_);
    return imageManager_;
}

void ImageDownloader::setImageManager(std::shared_ptr<plat::ImageLoader> imageManager) {
    const std::lock_guard lock(mutex_);
    imageManager_ = std::move(imageManager);
}
