#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/value/Error.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace plat {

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
    using DataCompletion =
        std::function<void(const Bytes& data, const std::optional<UrlResponse>& response,
                           const std::optional<Error>& error)>;

    static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{256} << 20;

    /// `delegateQueue` nullptr: a new serial queue of its own.
    explicit UrlSession(std::shared_ptr<DispatchQueue> delegateQueue = nullptr);

    const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

    /// A body larger than this fails with kUrlErrorDataLengthExceedsMaximum.
    /// Applies to tasks started afterwards.
    void setMaxBodyBytes(std::size_t bytes) { maxBodyBytes_ = bytes; }

    /// Starts the request; `completion` runs once, on the delegate queue.
    void dataTask(const UrlRequest& request, DataCompletion completion);

private:
    const std::shared_ptr<DispatchQueue> delegateQueue_;
    std::atomic<std::size_t> maxBodyBytes_{kDefaultMaxBodyBytes};
};

}  // namespace plat
