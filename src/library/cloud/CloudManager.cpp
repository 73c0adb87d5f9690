/*
 * Sends enciphered POST requests to the cloud playlist service and deciphers the replies. Each
 * manager draws one passphrase, whose MD5 digest supplies the AES key and initialisation vector
 * for its bodies and replies; the passphrase itself travels RSA-enciphered in the "p" parameter.
 * sendRequestCloudData checks the method and address, builds the query, enciphers the body and
 * hands the request over. Results, and failures found before sending, reach the callback through
 * the main dispatch.
 */
#include "library/cloud/CloudManager.h"

#include "foundation/BaseError.h"
#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/conveniences/JSONConversion.h"
#include "foundation/conveniences/URLString.h"
#include "foundation/crypto/AesCipher.h"
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/OpenSslProviders.h"
#include "foundation/crypto/ZQRSA.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/identity/ApplicationInfo.h"
#include "service/config/NetworkConfig.h"
#include "service/http/ZQHttpRequester.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

constexpr std::size_t kPassphraseDigits = 6;

// Six decimal digits from the cryptographic random source; bytes of 250 and
// above are drawn again so that every digit is equally likely.
std::string _innerCreateAseString() {
    std::string digits;
    // One round of 16 bytes normally yields enough digits; the loop covers a round in which too
    // many bytes were rejected.
    while (digits.size() < kPassphraseDigits) {
        std::array<unsigned char, 16> random{};
        if (RAND_bytes_ex(OpenSslProviders::shared().context(), random.data(), random.size(), 0) != 1) {
            // Going on would use the zero-filled buffer and give the passphrase "000000", so
            // construction fails instead.
            throw std::runtime_error("the random source failed");
        }
        for (const unsigned char byte : random) {
            // The values 0 to 249 hold each last digit 25 times, whereas 250 to 255 would favour 0
            // to 5. A byte of 137 gives the digit 7.
            if (byte < 250 && digits.size() < kPassphraseDigits) digits += static_cast<char>('0' + byte % 10);
        }
    }
    return digits;
}

void callOnMain(const CloudManager::Callback& callback, CloudCallbackArguments arguments) {
    // The block owns its callback and arguments, so it does not depend on the caller's variables
    // when it runs.
    ZQDispatch::main(ZQBlockObj::blockObj([callback, arguments = std::move(arguments)] {
        callback(arguments.reply, arguments.response, arguments.error);
    }));
}

// For failures found before a request is sent: no reply and no response, only a client error with
// code -1.
void failOnMain(const CloudManager::Callback& callback, const char* message) {
    callOnMain(callback, {std::nullopt, std::nullopt,
                          BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeClient, -1, message)});
}

}  // namespace

CloudManager& CloudManager::shared() {
    static CloudManager shared;
    return shared;
}

// cipher_ is derived from aseString_, and members are initialised in the order of their
// declaration, so aseString_ must stay declared before it.
CloudManager::CloudManager()
    : aseString_(_innerCreateAseString()),
      publicKeys_(ApplicationInfo::publicKey()),
      appKey_(ApplicationInfo::appKey()),
      machineID_(ApplicationInfo::machineID()),
      appID_(static_cast<std::uint64_t>(ApplicationInfo::appID())),
      cipher_(bodyCipherOf(aseString_)) {}

// The digest is used as text, not as raw bytes: characters 0 to 15 are the key and 16 to 31 the
// initialisation vector. The same passphrase thus always gives the same cipher.
CloudManager::BodyCipher CloudManager::bodyCipherOf(std::string_view passphrase) {
    const std::string digest = md5(passphrase);
    return {digest.substr(0, 16), digest.substr(16, 16)};
}

std::optional<plat::Bytes> CloudManager::_innerEncodeString(const plat::Value& object) const {
    // Only an object or an array is taken as a JSON body; for any other value the caller gets
    // none.
    if (!object.isDictionary() && !object.isArray()) return std::nullopt;
    return AESEncryptWithKey(JSONData2(object), cipher_.key, cipher_.iv);
}

std::optional<plat::Bytes> CloudManager::_innerDecodeString(std::span<const std::uint8_t> bytes) const {
    return decipher(cipher_, bytes);
}

// Static and given its cipher, so a reply can be deciphered without a manager.
std::optional<plat::Bytes> CloudManager::decipher(const BodyCipher& cipher, std::span<const std::uint8_t> bytes) {
    return AESDecryptWithKey(bytes, cipher.key, cipher.iv);
}

std::string CloudManager::_innerCalculateKey(std::int64_t t) const { return ApplicationInfo::getAppValidationKey(t); }

std::string CloudManager::_innerCalculatePKey(std::int64_t uid, const std::string& token) const {
    // "aes" carries the passphrase behind cipher_. The two must belong together, or the body would
    // be enciphered with a key other than the one announced here.
    const std::string content = JSONString2(plat::Value{{"aes", aseString_}, {"uid", uid}, {"token", token}});
    return ZQRSA::rsaPublicKey(publicKeys_, content, true);
}

std::string CloudManager::_innerJoinUrl(const std::string& url, const QueryPairs& params) {
    std::string joined = url;
    if (joined.find('?') == std::string::npos) joined += '?';
    // Only values are encoded, so names must already be fit for a URL. Each pair ends in "&" and
    // the last one is cut off below: "v1/list" with appid 1 and mid 2 becomes
    // "v1/list?appid=1&mid=2".
    for (const auto& [name, value] : params) joined += name + "=" + URLEncoding(value) + "&";
    if (joined.size() > 1) joined.pop_back();
    return joined;
}

// Encodes the method piece by piece so that its slashes stay separators. A "." or ".." piece is
// refused, since it could lead out of the versioned path: "list/../x" gives none at its second
// piece. An empty method gives an empty path.
std::optional<std::string> CloudManager::methodPath(std::string_view method) {
    std::string path;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = method.find('/', start);
        // For "get/list" the first piece is 3 characters from 0; then start is 4, no slash
        // follows, and npos as the length takes the rest, "list".
        const std::string_view segment = method.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment == "." || segment == "..") return std::nullopt;
        path += URLEncoding(segment);
        if (end == std::string_view::npos) return path;
        path += '/';
        start = end + 1;
    }
}

CloudReplyOutcome CloudManager::replyOutcome(const BodyCipher& cipher, const plat::Bytes& body,
                                             const std::optional<plat::UrlResponse>& response,
                                             const std::optional<plat::Error>& transportError, bool isLast) {
    // An empty body is not deciphered. The raw body is passed on beside the deciphered one, so
    // cloudReplyOutcome can judge a reply that did not decipher.
    const auto deciphered = body.empty() ? std::nullopt : decipher(cipher, body);
    return cloudReplyOutcome(deciphered, body, response, transportError, isLast);
}

void CloudManager::sendRequestCloudData(const plat::Dictionary& params, const plat::Dictionary& data,
                                        std::int64_t version, double timeoutInterval, bool isDOduza,
                                        Callback callback) const {
    const plat::Value record(params);
    std::optional<std::string> method;
    std::optional<std::string> clientver;
    std::optional<std::string> token;
    // uid starts at 0 and the texts start absent; a text that is still absent is sent as an empty
    // one.
    std::int64_t uid = 0;
    stringWithKey(record, "method", &method);
    stringWithKey(record, "clientver", &clientver);
    stringWithKey(record, "token", &token);
    integerWithKey(record, "uid", &uid);

    // Path and address are checked before anything is enciphered or sent, and the caller learns of
    // a failure through the callback.
    const auto path = methodPath(method.value_or(""));
    if (!path) return failOnMain(callback, "the method leaves the service's path");
    const auto endpoint = NetworkConfig::shared().urlByKey(isDOduza ? kDOduzaKey : kCloudListKey);
    if (!endpoint) return failOnMain(callback, "no address of the cloud playlist service");

    // Read once, in whole seconds, because "clienttime" and the validation key must come from the
    // same moment; a second reading could fall in the next second.
    const std::int64_t t =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // No separator is added after the endpoint, so it must bring its own. Version 2 and method
    // "get/list" append "v2/get/list".
    const std::string address = *endpoint + "v" + std::to_string(version) + "/" + *path;
    plat::UrlRequest request;
    request.url = _innerJoinUrl(address, {{"appid", std::to_string(appID_)},
                                          {"mid", machineID_},
                                          {"clienttime", std::to_string(t)},
                                          {"clientver", clientver.value_or("")},
                                          {"key", _innerCalculateKey(t)},
                                          {"p", _innerCalculatePKey(uid, token.value_or(""))}});
    request.method = "POST";
    request.timeoutInterval = timeoutInterval;
    // Without data the request is still a POST, but no body is set.
    if (!data.empty()) {
        auto body = _innerEncodeString(plat::Value(data));
        if (!body) return failOnMain(callback, "the data is no JSON");
        request.body = std::move(*body);
    }
    const ZQHttpRequester requester;
    // The handler holds its own copy of the cipher: a manager may go before its replies.
    requester.request(request, [cipher = cipher_, callback = std::move(callback)](
                                   const plat::Bytes& body, const auto& response, const auto& error, bool isLast) {
        // replyOutcome is static and takes the captured cipher, so the handler needs no pointer to
        // the manager.
        CloudReplyOutcome outcome = replyOutcome(cipher, body, response, error, isLast);
        if (outcome.logMessage) PLIMO_LOG_ERROR(kLogModule, "%s", outcome.logMessage->c_str());
        // Without a call in the outcome, the callback is not run for this reply. Moving the call
        // out leaves accepted untouched for the return to the requester.
        if (outcome.call) callOnMain(callback, std::move(*outcome.call));
        return outcome.accepted;
    });
}
