/*
 * Sends the signed GET that asks which performance types are switched on, and passes the answer to
 * the reply reader. Each request reads the wall clock, signs that time together with the stored
 * app and version values, and leaves through a requester built on the manager given at
 * construction. The requester's callback may run once for each way tried, and its return value
 * tells whether the answer was taken. The reader, and so the completion, gets just the answer that
 * was taken.
 */
#include "service/statistics/ApmConfigProtocol.h"

#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/UrlRequest.h"
#include "platform/runloop/Clock.h"
#include "service/config/ServiceHosts.h"
#include "service/http/ZQHttpRequester.h"

#include <algorithm>
#include <cctype>

namespace {

// The service answers 503 while overloaded: another way may be spared.
constexpr long kOverloadedStatus = 503;

}  // namespace

ApmConfigProtocol ApmConfigProtocol::initWithConfigUrl(const std::string& url, StatisticsProtocolInfo info,
                                                       std::shared_ptr<ZQRequesterStrategyManager> manager) {
    return ApmConfigProtocol(url.empty() ? defaultConfigUrl() : url, ApplicationInfo::appVersion(), std::move(info),
                             std::move(manager));
}

std::string ApmConfigProtocol::defaultConfigUrl() {
    return std::string("http://") + service_hosts::kApmConfigHost + kDefaultPath;
}

ApmConfigProtocol::ApmConfigProtocol(std::string configUrl, std::int64_t clientVersion, StatisticsProtocolInfo info,
                                     std::shared_ptr<ZQRequesterStrategyManager> manager)
    : configUrl_(std::move(configUrl)),
      clientVersion_(clientVersion),
      info_(std::move(info)),
      manager_(std::move(manager)) {}

std::string ApmConfigProtocol::requestKey(std::int64_t clientTime) const {
    std::string key =
        md5(std::to_string(info_.appID) + info_.appKey + std::to_string(clientVersion_) + std::to_string(clientTime));
    // The lambda takes unsigned char because std::toupper is undefined for negative values of a
    // plain char.
    std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

std::string ApmConfigProtocol::_innerGetApmConfigRequestUrl() const {
    // One clock reading serves both clienttime and the key. Two readings could fall in different
    // seconds, and the key would no longer match the time sent beside it.
    const std::int64_t clientTime = plat::wallClockSeconds();
    return configUrl_ + "?appid=" + std::to_string(info_.appID) + "&clientver=" + std::to_string(clientVersion_) +
           "&clienttime=" + std::to_string(clientTime) + "&key=" + requestKey(clientTime) + "&mid=" + info_.mid;
}

void ApmConfigProtocol::requestApmConfig(Completion completion, double) const {
    plat::UrlRequest request;
    request.url = _innerGetApmConfigRequestUrl();
    ZQHttpRequester(manager_).request(
        request,
        [completion = std::move(completion)](const plat::Bytes& data, const std::optional<plat::UrlResponse>& response,
                                             const std::optional<plat::Error>& error, bool isLast) {
            // Of the status codes only 503 counts as bad here: a 404 with a body goes on to the
            // reader, which judges it by its JSON.
            const bool bad = error || (response && response->statusCode == kOverloadedStatus) || data.empty();
            // Refused unread while another way is left, so that it is tried.
            if (bad && !isLast) return false;
            // The bytes are copied into the task, which may run after this callback has returned.
            // A bad last answer is sent on too, so the completion still hears of the failure.
            plat::DispatchQueue::main()->async(
                [completion, usable = !bad, data] { readApmConfigReply(usable, data, completion); });
            return true;
        });
}
