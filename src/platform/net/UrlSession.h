#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"
#include "platform/value/Error.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace plat {

/// A handle on a started transfer. `cancel` ends it on the transfer thread
/// soon after (within about a second even while no bytes arrive); its
/// completion then reports kUrlErrorCancelled.
///
/// Threads: any.
class UrlSessionTask {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

/// HTTP and HTTPS requests whose completions run on the session's delegate
/// queue. Every session shares one transfer thread (see CurlMulti).
///
/// - Only http and https, also when following redirects (at most 10).
/// - Certificates are checked against the system's store, or only against
///   the file named by $PLIMO_CA_FILE when that is set.
/// - The environment's proxy settings apply (http_proxy, https_proxy, no_proxy).
/// - A "host" header field given by the caller replaces the one made from the URL.
/// - Transport failures are errors in kUrlErrorDomain; any HTTP status is an answer.
///
/// Threads: every operation from any thread. A transfer under way keeps
/// what it needs, so the session may go before its completions run.
class UrlSession {
public:
    /// Body bytes, the response (absent on error), the error (absent on success).
    using DataCompletion = std::function<void(const Bytes& data, const std::optional<UrlResponse>& response,
                                              const std::optional<Error>& error)>;

    /// The body file's path (absent on error), the response, the error. The
    /// file is removed once the completion returns, unless it moved it away.
    using DownloadCompletion =
        std::function<void(const std::optional<std::filesystem::path>& location,
                           const std::optional<UrlResponse>& response, const std::optional<Error>& error)>;
    /// Body bytes received so far and the announced total, or -1 when the
    /// server did not say. Runs on the delegate queue, before the completion.
    using Progress = std::function<void(std::int64_t completed, std::int64_t expected)>;

    static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{256} << 20;

    /// `delegateQueue` nullptr: a new serial queue of its own.
    explicit UrlSession(std::shared_ptr<DispatchQueue> delegateQueue = nullptr);

    const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

    /// A body larger than this fails with kUrlErrorDataLengthExceedsMaximum.
    /// Applies to tasks started afterwards.
    void setMaxBodyBytes(std::size_t bytes) { maxBodyBytes_ = bytes; }

    /// Starts the request; `completion` runs once, on the delegate queue.
    void dataTask(const UrlRequest& request, DataCompletion completion, Progress progress = {});
    /// Starts the request with its body written to a new file in `folder`
    /// (empty: the system's temporary folder), so that a caller can rename it
    /// into place on the same file system. No body cap applies. A file that
    /// cannot be made or written fails with kUrlErrorCannotCreateFile or
    /// kUrlErrorCannotWriteToFile.
    std::shared_ptr<UrlSessionTask> downloadTask(const UrlRequest& request, DownloadCompletion completion,
                                                 Progress progress = {}, const std::filesystem::path& folder = {});

private:
    const std::shared_ptr<DispatchQueue> delegateQueue_;
    std::atomic<std::size_t> maxBodyBytes_{kDefaultMaxBodyBytes};
};

}  // namespace plat
