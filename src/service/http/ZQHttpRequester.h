#pragma once

#include "service/http/ZQHttpRequesterDAL.h"

#include <filesystem>
#include <memory>

/// The one way the service layer sends HTTP requests: every request goes
/// through the ways its host's list offers (local-DNS addresses, the host
/// and its aliases, gateways), one after another, and the list learns which
/// way worked.
///
/// Threads: every operation returns at once (except `ackRequest`) and runs
/// its exchange from the network queue of ZQDispatch; handlers run on the
/// URL session's delegate queue, never on the main thread.
class ZQHttpRequester {
public:
    using ResponseHandler = ZQHttpRequesterDAL::ResponseHandler;
    using DownloadResponseHandler = ZQHttpRequesterDAL::DownloadResponseHandler;
    using HeadResponseHandler = ZQHttpRequesterDAL::HeadResponseHandler;

    static ZQHttpRequester& shared();
    explicit ZQHttpRequester(
        std::shared_ptr<ZQRequesterStrategyManager> manager = ZQRequesterStrategyManager::shared());

    /// A data request. The handler sees each way's answer with isLast false
    /// and returns whether it accepts it; when no way is left, the last
    /// answer comes again with isLast true (its return value is ignored).
    void request(const plat::UrlRequest& request, ResponseHandler responseHandler) const;
    void request(const plat::UrlRequest& request, bool needNewQueue, ResponseHandler responseHandler) const;
    /// Downloads the body to `targetURL`, replacing a file there.
    void download(const plat::UrlRequest& request, const std::filesystem::path& targetURL,
                  DownloadResponseHandler responseHandler) const;
    /// Probes the ways with HEAD; any answer counts. A URL without "http"
    /// in it (an "adzip" address) is answered at once, unchanged.
    void head(const plat::UrlRequest& request, HeadResponseHandler responseHandler) const;
    /// Runs `head` and waits for it, without a deadline (every transfer has
    /// a time-out): the request that reached the host, or `request` when no
    /// way answered. Never on the HEAD session's delegate queue.
    plat::UrlRequest ackRequest(const plat::UrlRequest& request) const;

private:
    const std::shared_ptr<ZQRequesterStrategyManager> manager_;
};
