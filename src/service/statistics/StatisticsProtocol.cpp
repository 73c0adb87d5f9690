/*
 * Sends the two requests of the statistics service, the key exchange and the upload of a batch,
 * and hands their answers to the reading code on the main queue. requestKey has to succeed first,
 * since postData needs the cookie and the upload key that its reply brings. Both requests go
 * through the same requester manager, and both report a failure in preparing them through the
 * caller's block with an error of this class.
 */
#include "service/statistics/StatisticsProtocol.h"

#include "foundation/LogHelper.h"
#include "foundation/crypto/ZQRSA.h"
#include "platform/dispatch/DispatchQueue.h"
#include "service/http/ZQHttpRequester.h"
#include "service/statistics/StatisticsEndpoint.h"

namespace {

constexpr const char* kStatisticsProtocolLogModule = "StatisticsProtocol";
// The module name the service's log readers look for when a batch is dropped.
constexpr const char* kNoCookieLogModule = "log tag ";

}  // namespace

// The RSA secret holds the uuid, a tab and the client string; the service needs that string
// because the reply is deciphered with it. An empty secret stands for both ways of failing, and
// the log line tells them apart.
void StatisticsProtocol::requestKey(KeyCompletion block) {
    const std::string secret =
        clientRandomString_.empty()
            ? std::string()
            : ZQRSA::rsaPublicKey(info_.publicKey, info_.uuid + "\t" + clientRandomString_, false);
    if (secret.empty()) {
        PLIMO_LOG_ERROR(kStatisticsProtocolLogModule, "key exchange not started: %s",
                        clientRandomString_.empty() ? "no client string" : "the public key refused it");
        // Queued rather than called directly, so the block runs after requestKey has returned,
        // just as it does for a real answer.
        plat::DispatchQueue::main()->async([block = std::move(block)] {
            block(false, -1,
                  plat::Error(
                      kErrorDomain, -1,
                      plat::Value{{plat::Error::kLocalizedDescriptionKey, "the key exchange could not be prepared"}}));
        });
        return;
    }
    const plat::Dictionary parameters{{"appid", info_.appID}, {"_t", _innerGetServerTime()}, {"s", secret}};
    const plat::UrlRequest request = generateURL(info_.keyGenURL, parameters, info_.appKey, {}, requestTimeout_);
    ZQHttpRequester(manager_).request(request, [weak = weak_from_this(), block = std::move(block)](
                                                   const plat::Bytes& data, const std::optional<plat::UrlResponse>&,
                                                   const std::optional<plat::Error>& error, bool isLast) {
        // An empty answer that isn't the last is passed over in silence; readKeyReply sees an
        // answer with data or the final empty one.
        if (!data.empty() || isLast) {
            plat::DispatchQueue::main()->async([weak, block, data, error] {
                if (const auto self = weak.lock()) self->readKeyReply(data, error, block);
            });
        }
        return !data.empty();
    });
}

void StatisticsProtocol::postData(bool isApm, std::int64_t timeStamp, std::int64_t preTimeStamp, const Mails& mails,
                                  std::int64_t lengthBeforeCompress, PostCompletion block) {
    if (!cookie_) {
        LogHelper::logWithLevel(LogLevel::Error, kNoCookieLogModule, __FILE__, __LINE__, __func__,
                                "Error:error occured :cockie is nil");
        return;
    }
    plat::Dictionary parameters{{"appid", info_.appID}, {"_t", _innerGetServerTime(timeStamp)}, {"cookie", *cookie_}};
    // Optional fields are left out rather than sent as zero. The manager passes a length of 0, so
    // its uploads carry no length, and t2 appears only on a retry, where preTimeStamp is the
    // batch's first time.
    if (lengthBeforeCompress != 0) parameters.set("length", lengthBeforeCompress);
    if (preTimeStamp > 0) parameters.set("t2", _innerGetServerTime(preTimeStamp));

    const std::string package = packMails(mails);
    const std::optional<plat::Bytes> body = _innerEncryptMails(package);
    const std::string& address = isApm ? info_.postApmURL : info_.postDataURL;
    // Tested before the request is built, because generateURL is given the enciphered body as well
    // as the parameters.
    if (!body) {
        PLIMO_LOG_ERROR(kStatisticsProtocolLogModule, "upload to %s not sent: the upload key or IV is unusable",
                        statisticsEndpointPath(address).c_str());
        plat::DispatchQueue::main()->async([block = std::move(block)] {
            block(false, 0,
                  plat::Error(
                      kErrorDomain, -1,
                      plat::Value{{plat::Error::kLocalizedDescriptionKey, "the upload could not be enciphered"}}));
        });
        return;
    }
    plat::UrlRequest request = generateURL(address, parameters, info_.appKey, *body, requestTimeout_);
    if (!package.empty()) request.body = *body;
    request.method = "POST";
    ZQHttpRequester(manager_).request(
        request, [block = std::move(block)](const plat::Bytes& data, const std::optional<plat::UrlResponse>&,
                                            const std::optional<plat::Error>& error, bool) {
            // Holds the block but not the protocol, so the outcome still reaches the caller if the
            // protocol ends while the upload is under way.
            plat::DispatchQueue::main()->async([block, data, error] { readPostReply(data, error, block); });
            return !data.empty() && !error;
        });
}
