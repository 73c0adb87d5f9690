#pragma once

#include "platform/value/Value.h"
#include "service/http/ZQRequesterStrategyManager.h"
#include "service/statistics/StatisticsProtocolInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The request for the performance types the service wants reported: a
/// signed GET whose reply lists the switched-on types.
///
/// Threads: the request leaves through the HTTP requester; the reply is read,
/// and the completion called, on the main queue.
class ApmConfigProtocol {
public:
    /// Success, and the types when it succeeded.
    using Completion = std::function<void(bool success, const std::optional<std::vector<std::int64_t>>& types)>;

    static constexpr const char* kDefaultPath = "/v1/pc";

    /// An empty `url` gives the default address. The client version is the
    /// application's at this moment.
    static ApmConfigProtocol initWithConfigUrl(
        const std::string& url, StatisticsProtocolInfo info,
        std::shared_ptr<ZQRequesterStrategyManager> manager = ZQRequesterStrategyManager::shared());
    static std::string defaultConfigUrl();

    /// Sends at once; `delay` is not used.
    void requestApmConfig(Completion completion, double delay) const;

    /// Upper-case hex MD5 of appid, app key, client version and client time.
    std::string requestKey(std::int64_t clientTime) const;
    /// Reads a reply; an unusable answer is not read.
    static void readApmConfigReply(bool usable, const plat::Bytes& data, const Completion& completion);

    const std::string& configUrl() const { return configUrl_; }
    std::int64_t clientVersion() const { return clientVersion_; }

private:
    ApmConfigProtocol(std::string configUrl, std::int64_t clientVersion, StatisticsProtocolInfo info,
                      std::shared_ptr<ZQRequesterStrategyManager> manager);
    /// The address with appid, clientver, clienttime, key and mid; every value
    /// is a number or the hexadecimal machine id, so nothing needs escaping.
    std::string _innerGetApmConfigRequestUrl() const;

    std::string configUrl_;
    std::int64_t clientVersion_;
    StatisticsProtocolInfo info_;
    std::shared_ptr<ZQRequesterStrategyManager> manager_;
};
