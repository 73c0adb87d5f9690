/*
 * Answers a load from memory at once, or else queues its completion under the URL and size and
 * lets the first caller for that key do the work on the downloader's worker queue. That work tries
 * the disk, then the network, fills the caches and ends in finish, which empties the key's list
 * and sends each completion to the main queue. The shared waiting table is touched only under its
 * mutex.
 */
#include "platform/graphics/ImageLoader.h"

#include "platform/graphics/ImageLoaderError.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace plat {
namespace {

// The length check comes first because std::equal reads as many characters of the text as the
// prefix has. The casts are needed because tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool isWebUrl(std::string_view url) { return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"); }

void deliver(ImageLoader::Completion completion, std::shared_ptr<Image> image, std::optional<Error> error) {
    DispatchQueue::main()->async([completion = std::move(completion), image = std::move(image),
                                  error = std::move(error)] { completion(image, error); });
}

}  // namespace

ImageLoader::ImageLoader(std::shared_ptr<ImageCache> imageCache, std::shared_ptr<ImageFetcher> imageDownloader)
    : imageCache_(std::move(imageCache)), imageDownloader_(std::move(imageDownloader)) {}

void ImageLoader::load(const std::string& url, std::optional<PixelSize> shownAt, Completion completion) const {
    if (!isWebUrl(url)) {
        deliver(std::move(completion), nullptr,
                Error(kImageLoaderErrorDomain, kImageLoaderErrorUnsupportedURL,
                      Dictionary{{Error::kLocalizedDescriptionKey, "only http and https pictures are loaded"}}));
        return;
    }
    if (auto image = imageCache_->imageFromMemory(url, shownAt)) {
        deliver(std::move(completion), std::move(image), std::nullopt);
        return;
    }
    {
        const std::lock_guard lock(waiting_->mutex);
        // The first caller creates the list, sees size 1 and starts the work; a second sees 2 and
        // leaves. Adding and counting under one lock keeps two callers from both starting.
        auto& completions = waiting_->byKey[ImageCache::memoryKey(url, shownAt)];
        completions.push_back(std::move(completion));
        if (completions.size() > 1) return;  // joins the load under way
    }
    imageDownloader_->workerQueue()->async(
        [cache = imageCache_, downloader = imageDownloader_, waiting = waiting_, url, shownAt] {
            loadFromDiskOrNetwork(cache, downloader, waiting, url, shownAt);
        });
}

void ImageLoader::loadFromDiskOrNetwork(const std::shared_ptr<ImageCache>& cache,
                                        const std::shared_ptr<ImageFetcher>& downloader,
                                        const std::shared_ptr<Waiting>& waiting, const std::string& url,
                                        const std::optional<PixelSize>& shownAt) {
    const std::string key = ImageCache::memoryKey(url, shownAt);
    if (const auto data = cache->dataFromDisk(url, ImageFetcher::kMaxBodyBytes)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->data());
        if (auto image = Image::fromBytes({bytes, data->size()}, nullptr, shownAt)) {
            // Stored before finish drops the key, so that a load arriving after that can find the
            // picture in memory instead of starting over.
            cache->storeInMemory(url, image, shownAt);
            finish(*waiting, key, image, std::nullopt);
            return;
        }
        cache->removeFromDisk(url);
    }
    downloader->fetch(url, shownAt, [cache, waiting, url, shownAt, key](ImageFetcher::Fetched fetched) {
        if (fetched.image) {
            cache->storeInMemory(url, fetched.image, shownAt);
            // A picture that cannot be kept on disk is still delivered; it
            // is fetched again next time.
            cache->storeOnDisk(url, {reinterpret_cast<const char*>(fetched.data.data()), fetched.data.size()});
        }
        finish(*waiting, key, fetched.image, fetched.error);
    });
}

// Every path of a started load must end here: a key left in the table would make later loads that
// miss memory join a list nobody empties.
void ImageLoader::finish(Waiting& waiting, const std::string& key, const std::shared_ptr<Image>& image,
                         const std::optional<Error>& error) {
    std::vector<Completion> completions;
    {
        const std::lock_guard lock(waiting.mutex);
        const auto found = waiting.byKey.find(key);
        if (found == waiting.byKey.end()) return;
        // Taken out under the lock, delivered after it. A load that comes later finds no entry and
        // starts a new one.
        completions = std::move(found->second);
        waiting.byKey.erase(found);
    }
    for (auto& completion : completions) deliver(std::move(completion), image, error);
}

}  // namespace plat
