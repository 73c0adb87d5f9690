#pragma once

#include "platform/net/UrlSession.h"
#include "service/http/ZQRequesterStrategyManager.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/// One exchange of ZQHttpRequester: tries the ways to the request's host,
/// in the order of the host's list when the exchange began, until one is
/// accepted or none is left. Lives until its last completion (each transfer
/// holds it).
///
/// Threads: the exchange is used by one task at a time; its steps follow
/// each other through completions on the session's delegate queue.
class ZQHttpRequesterDAL : public std::enable_shared_from_this<ZQHttpRequesterDAL> {
public:
    /// Body, response, error, whether no way is left; returns whether the
    /// answer is accepted.
    using ResponseHandler =
        std::function<bool(const plat::Bytes& data, const std::optional<plat::UrlResponse>& response,
                           const std::optional<plat::Error>& error, bool isLast)>;
    /// Destination file (absent on failure), response, error.
    using DownloadResponseHandler =
        std::function<void(const std::optional<std::filesystem::path>& fileURL,
                           const std::optional<plat::UrlResponse>& response, const std::optional<plat::Error>& error)>;
    /// The request that reached the host (or the caller's, on failure), the error.
    using HeadResponseHandler =
        std::function<void(const plat::UrlRequest& request, const std::optional<plat::Error>& error)>;

    static constexpr double kDefaultTimeoutSeconds = 10;
    static constexpr std::int64_t kNotReachableCode = -1000;
    static constexpr const char* kNotReachableDomain = "Network Not Reachable";
    static constexpr std::int64_t kUnknownErrorCode = -1;
    static constexpr const char* kUnknownErrorDomain = "unknow error";
    /// Domain of a failed move of a downloaded file; the code is the errno value.
    static constexpr const char* kFileErrorDomain = "NSPOSIXErrorDomain";

    explicit ZQHttpRequesterDAL(std::shared_ptr<ZQRequesterStrategyManager> manager);

    void request(const plat::UrlRequest& request, ResponseHandler responseHandler);
    /// `needNewQueue`: every attempt gets a session and a delegate queue of
    /// its own; otherwise they share one session.
    void request(const plat::UrlRequest& request, bool needNewQueue, ResponseHandler responseHandler);
    /// Downloads into a file beside `targetURL` and renames it over
    /// `targetURL`; a failed rename is handed over as the error.
    void download(const plat::UrlRequest& request, const std::filesystem::path& targetURL,
                  DownloadResponseHandler responseHandler);
    void head(const plat::UrlRequest& request, HeadResponseHandler responseHandler);

    /// The session of every HEAD probe; made on first use.
    static const std::shared_ptr<plat::UrlSession>& headSession();

private:
    // Each attempt's steps. configRequest picks the next way and builds
    // `request_` for it; false when there is none (or the network is down).
    bool begin(const plat::UrlRequest& request);
    bool configRequest();
    void configLocalDNS(const ZQRequesterStrategy& way);
    void configNormal(const ZQRequesterStrategy& way);
    void configGateway(const ZQRequesterStrategy& way);
    void configThrough(const std::string& address, const std::string& hostHeader);
    bool tryAgainIfFail();
    plat::Error failure() const;
    void applyTimeout();
    void _innerRequest();
    void _innerDownload();
    void _innerHead();
    void finishDownload(const std::filesystem::path& location, const std::optional<plat::UrlResponse>& response,
                        const std::optional<plat::Error>& error);

    const std::shared_ptr<ZQRequesterStrategyManager> manager_;
    bool needNewQueue_ = false;
    ResponseHandler responseHandler_;
    DownloadResponseHandler downloadResponseHandler_;
    HeadResponseHandler blockOfHeadResponse_;
    std::optional<plat::UrlRequest> request_;
    double timeout_ = 0;
    plat::UrlRequest backupRequest_;
    ZQRequesterStrategyRef currentStrategy_;
    std::string host_;
    std::filesystem::path targetURL_;
    std::optional<plat::Error> currentError_;
    ZQRequesterStrategyManager::StrategyList currentStrategies_;
};
