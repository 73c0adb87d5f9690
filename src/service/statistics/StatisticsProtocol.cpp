#include "service/statistics/StatisticsProtocol.h"

#include "foundation/LogHelper.h"
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/RandomStringGenerator.h"
#include "foundation/crypto/ZQRSA.h"
#include "service/http/ZQHttpRequester.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/Clock.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"

#include <chrono>

namespace {

constexpr const char* kLogModule = "StatisticsProtocol";
// The module name the service's log readers look for when a batch is dropped.
constexpr const char* kNoCookieLogModule = "log tag ";

// The address without its query, which carries the cookie and the sign.
std::string pathOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return "/";
    return url.substr(start, url.find('?', start) - start);
}

std::string textOf(const plat::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string initialClientString() {
    std::optional<std::string> secure =
        RandomStringGenerator::generateSecureString(StatisticsProtocol::kClientRandomStringLength);
    if (!secure) {
        PLIMO_LOG_ERROR(kLogModule, "no client string: the random source failed");
        return {};
    }
    return std::move(*secure);
}

}  // namespace

std::shared_ptr<StatisticsProtocol> StatisticsProtocol::initWithChannelID(
    std::int64_t channelID, StatisticsProtocolInfo info, std::shared_ptr<ZQRequesterStrategyManager> manager) {
    return std::shared_ptr<StatisticsProtocol>(new StatisticsProtocol(channelID, std::move(info), std::move(manager)));
}

StatisticsProtocol::StatisticsProtocol(std::int64_t channelID, StatisticsProtocolInfo info,
                                       std::shared_ptr<ZQRequesterStrategyManager> manager)
    : channelID_(channelID),
      info_(std::move(info)),
      manager_(std::move(manager)),
      clientRandomString_(initialClientString()) {}

std::int64_t StatisticsProtocol::_innerGetServerTime() {
    return std::chrono::duration_cast<std::chrono::seconds>(plat::wallClockNow().time_since_epoch()).count();
}

std::string StatisticsProtocol::generateDynamicPassword() const {
    return md5(info_.uuid + std::to_string(clientTime_) + clientRandomString_ + searverRandomString_.value_or(""));
}

void StatisticsProtocol::requestKey(KeyCompletion block) {
    const std::string secret =
        clientRandomString_.empty()
            ? std::string()
            : ZQRSA::rsaPublicKey(info_.publicKey, info_.uuid + "\t" + clientRandomString_, false);
    if (secret.empty()) {
        PLIMO_LOG_ERROR(kLogModule, "key exchange not started: %s",
                        clientRandomString_.empty() ? "no client string" : "the public key refused it");
        plat::DispatchQueue::main()->async([block = std::move(block)] {
            block(false, -1, plat::Error(kErrorDomain, -1, plat::Value{{plat::Error::kLocalizedDescriptionKey,
                                                                        "the key exchange could not be prepared"}}));
        });
        return;
    }
    const plat::Dictionary parameters{{"appid", info_.appID}, {"_t", _innerGetServerTime()}, {"s", secret}};
    const plat::UrlRequest request = generateURL(info_.keyGenURL, parameters, info_.appKey, {}, requestTimeout_);
    ZQHttpRequester(manager_).requset(
        request, [weak = weak_from_this(), block = std::move(block)](
                     const plat::Bytes& data, const std::optional<plat::UrlResponse>&,
                     const std::optional<plat::Error>& error, bool isLast) {
            if (!data.empty() || isLast) {
                plat::DispatchQueue::main()->async([weak, block, data, error] {
                    if (const auto self = weak.lock()) self->_innerRequestKeyData(data, error, block);
                });
            }
            return !data.empty();
        });
}

void StatisticsProtocol::_innerRequestKeyData(const plat::Bytes& data, const std::optional<plat::Error>& error,
                                              const KeyCompletion& block) {
    const auto fail = [&](const char* why) {
        PLIMO_LOG_ERROR(kLogModule, "key exchange with %s failed: %s", pathOf(info_.keyGenURL).c_str(), why);
        block(!data.empty(), -1, error);
    };
    if (data.empty() || error) return fail("no answer");
    const std::optional<plat::Value> reply = plat::json::parse(textOf(data));
    if (!reply || !reply->isDictionary()) return fail("the reply is not a JSON object");
    const plat::Value& status = (*reply)["status"];
    const plat::Value& errcode = (*reply)["errcode"];
    if (status.isAbsent() || status.toInt() == 0) return fail("status absent or 0");
    if (errcode.isAbsent() || errcode.toInt() != 0) return fail("errcode absent or not 0");
    const plat::Value& encoded = (*reply)["data"];
    const std::optional<plat::Bytes> cipher =
        encoded.isString() ? plat::base64Decode(encoded.stringRef()) : std::nullopt;
    if (!cipher) return fail("data is not Base64");
    const std::optional<plat::Bytes> plainBytes = decipher(*cipher, clientRandomString_);
    if (!plainBytes) return fail("data does not decipher");
    const std::optional<plat::Value> plain = plat::json::parse(textOf(*plainBytes));
    if (!plain || !plain->isDictionary()) return fail("the deciphered data is not a JSON object");
    if (!readPlainReply(*plain)) return fail("a field is missing");
    PLIMO_LOG_INFO(kLogModule, "key exchange with %s succeeded", pathOf(info_.keyGenURL).c_str());
    block(true, 0, error);
}

bool StatisticsProtocol::readPlainReply(const plat::Value& plain) {
    const plat::Value& clientTime = plain["clienttime"];
    if (clientTime.isAbsent()) return false;
    clientTime_ = clientTime.toInt();
    const plat::Value& serverTime = plain["servertime"];
    if (serverTime.isAbsent()) return false;
    serverTime_ = serverTime.toInt();
    timeDelta_ = _innerGetServerTime() - serverTime_;
    const plat::Value& serverString = plain["serverstr"];
    if (serverString.isAbsent()) {
        searverRandomString_.reset();
        return false;
    }
    searverRandomString_ = serverString.toString();
    const plat::Value& cookie = plain["cookie"];
    if (cookie.isAbsent()) {
        cookie_.reset();
        return false;
    }
    cookie_ = cookie.toString();
    dynamicPassword_ = generateDynamicPassword();
    return true;
}

void StatisticsProtocol::postData(bool isApm, std::int64_t timeStamp, std::int64_t preTimeStamp, const Mails& mails,
                                  std::int64_t lengthBefooreCompress, PostCompletion block) {
    if (!cookie_) {
        LogHelper::logWithLevel(LogLevel::Error, kNoCookieLogModule, __FILE__, __LINE__, __func__,
                                "Error:error occured :cockie is nil");
        return;
    }
    plat::Dictionary parameters{
        {"appid", info_.appID}, {"_t", _innerGetServerTime(timeStamp)}, {"cookie", *cookie_}};
    if (lengthBefooreCompress != 0) parameters.set("length", lengthBefooreCompress);
    if (preTimeStamp > 0) parameters.set("t2", _innerGetServerTime(preTimeStamp));

    const std::string package = packMails(mails);
    const std::optional<plat::Bytes> body = _innerEncryptMails(package);
    const std::string& address = isApm ? info_.postApmURL : info_.postDataURL;
    if (!body) {
        PLIMO_LOG_ERROR(kLogModule, "upload to %s not sent: the upload key or IV is unusable", pathOf(address).c_str());
        plat::DispatchQueue::main()->async([block = std::move(block)] {
            block(false, 0, plat::Error(kErrorDomain, -1, plat::Value{{plat::Error::kLocalizedDescriptionKey,
                                                                       "the upload could not be enciphered"}}));
        });
        return;
    }
    plat::UrlRequest request = generateURL(address, parameters, info_.appKey, *body, requestTimeout_);
    if (!package.empty()) request.body = *body;
    request.method = "POST";
    ZQHttpRequester(manager_).requset(request, [block = std::move(block)](
                                                   const plat::Bytes& data, const std::optional<plat::UrlResponse>&,
                                                   const std::optional<plat::Error>& error, bool) {
        plat::DispatchQueue::main()->async([block, data, error] { _innerRequestPostData(data, error, block); });
        return !data.empty() && !error;
    });
}

void StatisticsProtocol::_innerRequestPostData(const plat::Bytes& data, const std::optional<plat::Error>& error,
                                               const PostCompletion& block) {
    if (data.empty() || error) return block(!data.empty(), 0, error);
    const std::optional<plat::Value> reply = plat::json::parse(textOf(data));
    block(true, reply ? (*reply)["errcode"].toInt() : 0, error);
}
