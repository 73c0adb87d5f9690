/*
 * Sends one request through the ways the manager lists for its host, one after another, until one
 * is accepted or none is left. begin stores the original request and prepares the first way;
 * configRequest picks a way and builds request_ for it; the _inner methods send it, and their
 * completions record the way's status and either finish or call tryAgainIfFail and send again. The
 * next transfer starts only from the previous one's completion, so the fields need no lock. The
 * list and the position stay in the object, so each request needs a fresh one.
 */
#include "service/http/ZQHttpRequesterDAL.h"

#include "platform/net/Reachability.h"
#include "service/http/UrlHostPart.h"

#include <algorithm>
#include <system_error>

namespace {

const std::shared_ptr<plat::UrlSession>& sharedSession() {
    static const auto session = std::make_shared<plat::UrlSession>();
    return session;
}

}  // namespace

ZQHttpRequesterDAL::ZQHttpRequesterDAL(std::shared_ptr<ZQRequesterStrategyManager> manager)
    : manager_(std::move(manager)) {}

const std::shared_ptr<plat::UrlSession>& ZQHttpRequesterDAL::headSession() {
    static const auto session = std::make_shared<plat::UrlSession>();
    return session;
}

bool ZQHttpRequesterDAL::begin(const plat::UrlRequest& request) {
    // Stored before anything can fail: head hands it back on failure, and each way is built from a
    // copy of it.
    backupRequest_ = request;
    timeout_ = request.timeoutInterval;
    const auto hostPart = UrlHostPart::find(request.url);
    host_ = hostPart ? hostPart->host : std::string();
    // Ways are kept by host: a request without one has none.
    return !host_.empty() && configRequest();
}

plat::Error ZQHttpRequesterDAL::failure() const {
    // currentError_ is set only when the network was unreachable; a URL without a host, or a host
    // without ways, gives the unknown error.
    return currentError_ ? *currentError_ : plat::Error(kUnknownErrorDomain, kUnknownErrorCode);
}

bool ZQHttpRequesterDAL::configRequest() {
    // Asked before each way, so a lost connection also ends the retries.
    if (plat::Reachability::shared().status() == plat::Reachability::kNotReachable) {
        currentError_ = plat::Error(kNotReachableDomain, kNotReachableCode);
        return false;
    }
    // The last way has been used, so the walk ends here: with ways A, B and C, the first three
    // calls pick A, B and C, and the fourth returns false.
    if (currentStrategy_ && currentStrategies_ && !currentStrategies_->empty() &&
        currentStrategies_->back() == currentStrategy_) {
        currentStrategy_.reset();
        return false;
    }
    if (!currentStrategies_) currentStrategies_ = manager_->getStrategiesWithHost(host_);
    const auto& ways = *currentStrategies_;
    if (currentStrategy_) {
        const auto found = std::find(ways.begin(), ways.end(), currentStrategy_);
        currentStrategy_ = found != ways.end() && found + 1 != ways.end() ? *(found + 1) : nullptr;
    } else {
        currentStrategy_ = ways.empty() ? nullptr : ways.front();
    }
    if (!currentStrategy_) return false;
    // A way with a local-DNS item goes by that even if it also has a gateway item; one with
    // neither is taken as normal and must have a normalItem.
    if (currentStrategy_->localDNSItem) configLocalDNS(*currentStrategy_);
    else if (currentStrategy_->gatewayItem) configGateway(*currentStrategy_);
    else configNormal(*currentStrategy_);
    return true;
}

void ZQHttpRequesterDAL::configLocalDNS(const ZQRequesterStrategy& way) {
    configThrough(way.localDNSItem->host, way.mainHost);
}

void ZQHttpRequesterDAL::configNormal(const ZQRequesterStrategy& way) {
    request_ = backupRequest_;
    // The host is compared first, so the original URL goes out untouched when the way names the
    // same host.
    if (way.normalItem->host != host_) replaceHost(*request_, way.normalItem->host);
}

void ZQHttpRequesterDAL::configGateway(const ZQRequesterStrategy& way) {
    const std::string& alias = way.gatewayItem->aliasUrl;
    configThrough(way.gatewayItem->host, alias.empty() ? way.mainHost : alias);
}

void ZQHttpRequesterDAL::configThrough(const std::string& address, const std::string& hostHeader) {
    // Starts again from the original, so no header or connectTo entry of an earlier way remains.
    request_ = backupRequest_;
    const auto hostPart = UrlHostPart::find(request_->url);
    if (hostPart && hostPart->scheme == "https") {
        // An address in an https URL cannot pass the certificate check. The
        // URL names the host the certificate must carry; the connection
        // still goes to the way's address.
        replaceHost(*request_, hostHeader);
        // With host header h, address a and no written port, this entry is h, 443, a, 443.
        request_->connectTo.push_back({hostHeader, hostPart->port, address, hostPart->port});
    } else {
        replaceHost(*request_, address);
    }
    request_->setValue(hostHeader, "host");
}

bool ZQHttpRequesterDAL::tryAgainIfFail() { return configRequest(); }

void ZQHttpRequesterDAL::applyTimeout() {
    // Applied anew to each way, so a request with three ways may wait out three time-outs. Zero or
    // less selects the default.
    request_->timeoutInterval = timeout_ > 0 ? timeout_ : kDefaultTimeoutSeconds;
}

void ZQHttpRequesterDAL::request(const plat::UrlRequest& request, ResponseHandler responseHandler) {
    this->request(request, false, std::move(responseHandler));
}

void ZQHttpRequesterDAL::request(const plat::UrlRequest& request, bool needNewQueue, ResponseHandler responseHandler) {
    responseHandler_ = std::move(responseHandler);
    needNewQueue_ = needNewQueue;
    if (!begin(request)) {
        responseHandler_({}, std::nullopt, failure(), true);
        return;
    }
    _innerRequest();
}

void ZQHttpRequesterDAL::_innerRequest() {
    // With needNewQueue_ each way gets a session of its own; otherwise the data requests share
    // one.
    const auto session = needNewQueue_ ? std::make_shared<plat::UrlSession>() : sharedSession();
    applyTimeout();
    // The captured self keeps this object alive until the completion has run; the requester holds
    // no reference after starting it.
    session->dataTask(*request_,
                      [self = shared_from_this()](const plat::Bytes& data, const auto& response, const auto& error) {
                          // The handler decides, not the error: it may refuse a complete answer,
                          // or accept one that carries an error.
                          if (self->responseHandler_(data, response, error, false)) {
                              self->currentStrategy_->setStatus(ZQRequesterStrategy::kSucceeded);
                              return;
                          }
                          self->currentStrategy_->setStatus(ZQRequesterStrategy::kFailed);
                          self->request_.reset();
                          if (self->tryAgainIfFail()) {
                              self->_innerRequest();
                              return;
                          }
                          // The handler has seen this answer with isLast false; it comes again to
                          // say that no way is left.
                          self->responseHandler_(data, response, error, true);
                      });
}

void ZQHttpRequesterDAL::download(const plat::UrlRequest& request, const std::filesystem::path& targetURL,
                                  DownloadResponseHandler responseHandler) {
    downloadResponseHandler_ = std::move(responseHandler);
    targetURL_ = targetURL;
    if (!begin(request)) {
        downloadResponseHandler_(std::nullopt, std::nullopt, failure());
        return;
    }
    _innerDownload();
}

void ZQHttpRequesterDAL::_innerDownload() {
    const auto session = std::make_shared<plat::UrlSession>();
    applyTimeout();
    session->downloadTask(
        *request_,
        [self = shared_from_this()](const auto& location, const auto& response, const auto& error) {
            // Any response counts as reached, even beside an error; only an error without a
            // response leads to the next way.
            if (!error || response) {
                self->currentStrategy_->setStatus(ZQRequesterStrategy::kSucceeded);
                self->finishDownload(location.value_or(std::filesystem::path()), response, error);
                return;
            }
            self->currentStrategy_->setStatus(ZQRequesterStrategy::kFailed);
            self->request_.reset();
            if (self->tryAgainIfFail()) {
                self->_innerDownload();
                return;
            }
            self->downloadResponseHandler_(std::nullopt, std::nullopt, error);
        },
        {}, targetURL_.parent_path());
}

void ZQHttpRequesterDAL::finishDownload(const std::filesystem::path& location,
                                        const std::optional<plat::UrlResponse>& response,
                                        const std::optional<plat::Error>& error) {
    if (location.empty()) {
        downloadResponseHandler_(targetURL_, response, error);
        return;
    }
    // Renamed over an existing file, so the caller never keeps an old file
    // while believing it has the new one.
    std::error_code moveError;
    // The rename replaces the target in one step but cannot cross file systems; such a failure is
    // reported below.
    std::filesystem::rename(location, targetURL_, moveError);
    if (!moveError) {
        downloadResponseHandler_(targetURL_, response, error);
        return;
    }
    plat::Value userInfo;
    userInfo.set(plat::Error::kLocalizedDescriptionKey, moveError.message());
    userInfo.set("path", targetURL_.string());
    downloadResponseHandler_(std::nullopt, response,
                             plat::Error(kFileErrorDomain, moveError.value(), std::move(userInfo)));
}

void ZQHttpRequesterDAL::head(const plat::UrlRequest& request, HeadResponseHandler responseHandler) {
    blockOfHeadResponse_ = std::move(responseHandler);
    if (!begin(request)) {
        blockOfHeadResponse_(backupRequest_, failure());
        return;
    }
    _innerHead();
}

void ZQHttpRequesterDAL::_innerHead() {
    applyTimeout();
    // A real HEAD: the answer carries no body to wait for.
    request_->method = "HEAD";
    headSession()->dataTask(*request_,
                            [self = shared_from_this()](const plat::Bytes&, const auto& response, const auto& error) {
                                // Any status will do, a 404 included, since the probe asks only
                                // whether the way gets an answer.
                                if (response && !error) {
                                    self->currentStrategy_->setStatus(ZQRequesterStrategy::kSucceeded);
                                    // HEAD was for the probe alone; the caller gets a request
                                    // ready to send by the way that worked, with its host and any
                                    // header or connectTo entry.
                                    self->request_->method = self->backupRequest_.method;
                                    self->blockOfHeadResponse_(*self->request_, std::nullopt);
                                    return;
                                }
                                self->currentStrategy_->setStatus(ZQRequesterStrategy::kFailed);
                                self->request_.reset();
                                if (self->tryAgainIfFail()) {
                                    self->_innerHead();
                                    return;
                                }
                                // Gives back the original request, not the last way's, together
                                // with the last way's error.
                                self->blockOfHeadResponse_(self->backupRequest_, error);
                            });
}
