/*
 * Turns a URL into a decoded picture or an Error. The calling thread only copies the preparer;
 * building the request, letting the preparer change it and sending it happen on the worker queue,
 * and the session's answer is then judged into the result the completion gets.
 */
#include "platform/graphics/ImageFetcher.h"

#include "platform/graphics/ImageLoaderError.h"

namespace plat {
namespace {

ImageFetcher::Fetched failure(std::int64_t code, const std::string& description, Dictionary userInfo = {}) {
    userInfo.set(Error::kLocalizedDescriptionKey, description);
    return {nullptr, {}, Error(kImageLoaderErrorDomain, code, Value(std::move(userInfo)))};
}

// The order matters: a transport error is passed on unchanged before the status is looked at. An
// answer without a response counts as status 0, so it fails the range check just as a 404 does,
// and only a 2xx body reaches the decoder.
ImageFetcher::Fetched judge(const Bytes& data, const std::optional<UrlResponse>& response,
                            const std::optional<Error>& error, const std::optional<PixelSize>& shownAt) {
    if (error) return {nullptr, {}, error};
    const long status = response ? response->statusCode : 0;
    if (status < 200 || status > 299) {
        return failure(kImageLoaderErrorBadServerResponse, "the server answered " + std::to_string(status),
                       Dictionary{{"statusCode", static_cast<std::int64_t>(status)}});
    }
    std::string reason;
    auto image = Image::fromBytes(data, &reason, shownAt);
    if (!image) return failure(kImageLoaderErrorBadImageData, reason);
    return {std::move(image), data, std::nullopt};
}

}  // namespace

std::shared_ptr<ImageFetcher> ImageFetcher::shared() {
    static const auto fetcher = std::make_shared<ImageFetcher>();
    return fetcher;
}

ImageFetcher::ImageFetcher()
    : workerQueue_(DispatchQueue::concurrent("plat.image-fetcher")),
      session_(std::make_shared<UrlSession>(workerQueue_)) {
    session_->setMaxBodyBytes(kMaxBodyBytes);
}

void ImageFetcher::setRequestPreparer(RequestPreparer preparer) {
    const std::lock_guard lock(mutex_);
    preparer_ = std::move(preparer);
}

void ImageFetcher::fetch(const std::string& url, std::optional<PixelSize> shownAt, Completion completion) const {
    RequestPreparer preparer;
    {
        // Copied so that the preparer runs outside the lock; one that blocks would otherwise stall
        // other fetches and setRequestPreparer.
        const std::lock_guard lock(mutex_);
        preparer = preparer_;
    }
    workerQueue_->async([session = session_, url, shownAt, preparer = std::move(preparer),
                         completion = std::move(completion)] {
        UrlRequest request;
        request.url = url;
        request.timeoutInterval = kTimeoutSeconds;
        // The returned request replaces the whole one, URL and timeout included.
        if (preparer) request = preparer(request);
        session->dataTask(request, [completion, shownAt](const Bytes& data, const auto& response, const auto& error) {
            completion(judge(data, response, error, shownAt));
        });
    });
}

}  // namespace plat
