#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PixelSize.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/value/Error.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace plat {

/// The image loader's downloader: fetches a picture's bytes over HTTP(S) and
/// decodes them. Everything from outside is checked before it costs memory:
/// the body is capped, and the format and dimensions are read from the
/// header before any pixel is allocated.
///
/// Threads: `fetch` from any thread; the preparer and the completion run on
/// the worker queue, never on the main thread.
class ImageFetcher {
public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{32} << 20;
    static constexpr double kTimeoutSeconds = 15;

    /// Takes the request about to be sent and returns the one to send.
    using RequestPreparer = std::function<UrlRequest(const UrlRequest&)>;
    struct Fetched {
        std::shared_ptr<Image> image;
        /// The body as received, when it decoded.
        Bytes data;
        std::optional<Error> error;
    };
    using Completion = std::function<void(Fetched fetched)>;

    /// The process's one downloader.
    static std::shared_ptr<ImageFetcher> shared();

    ImageFetcher();

    /// Runs before every fetch from now on; empty: requests go out as made.
    void setRequestPreparer(RequestPreparer preparer);
    /// Concurrent, so that a preparer that blocks holds up only its own fetch.
    const std::shared_ptr<DispatchQueue>& workerQueue() const { return workerQueue_; }

    /// A GET of `url`; `completion` runs once with a picture or an error.
    /// With `shownAt`, the picture is decoded for a view of that many device
    /// pixels (see `decodeImage`).
    void fetch(const std::string& url, std::optional<PixelSize> shownAt, Completion completion) const;

private:
    const std::shared_ptr<DispatchQueue> workerQueue_;
    const std::shared_ptr<UrlSession> session_;
    mutable std::mutex mutex_;
    RequestPreparer preparer_;
};

}  // namespace plat
