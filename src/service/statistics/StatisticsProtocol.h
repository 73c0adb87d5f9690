#pragma once

#include "platform/net/UrlRequest.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"
#include "service/http/ZQRequesterStrategyManager.h"
#include "service/statistics/Mail.h"
#include "service/statistics/StatisticsProtocolInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The statistics service's transport. A key exchange sends a random client
/// string RSA-enciphered to the service and gets back, AES-enciphered under
/// that string, the server time, a server string and a cookie; the upload
/// key is derived from them. Each upload is one signed POST whose body is the
/// package (head line and packed mails) AES-enciphered under the upload key.
///
/// The client string, the cookie, the server string, the upload key and the
/// signing key are secrets: logs name the endpoint's path and results only.
///
/// Threads: requests leave through the HTTP requester; every reply is read,
/// and every completion called, on the main queue. The object's fields are
/// read and written on the main queue only.
class StatisticsProtocol : public std::enable_shared_from_this<StatisticsProtocol> {
public:
    /// Data received, 0 on success or -1, the transport error (or the
    /// reason the exchange could not start).
    using KeyCompletion =
        std::function<void(bool dataReceived, std::int64_t result, const std::optional<plat::Error>& error)>;
    /// Answered, the service's error code, the transport error.
    using PostCompletion =
        std::function<void(bool answered, std::int64_t code, const std::optional<plat::Error>& error)>;
    using Mails = std::vector<std::shared_ptr<const Mail>>;

    static constexpr double kRequestTimeoutSeconds = 10;
    static constexpr std::size_t kClientRandomStringLength = 32;
    static constexpr const char* kErrorDomain = "StatisticsProtocolErrorDomain";

    /// Makes the client string, fixed for the object's life, from the
    /// system's random source. When that fails the string stays empty and
    /// every key exchange fails.
    static std::shared_ptr<StatisticsProtocol> initWithChannelID(
        std::int64_t channelID, StatisticsProtocolInfo info,
        std::shared_ptr<ZQRequesterStrategyManager> manager = ZQRequesterStrategyManager::shared());

    void requestKey(KeyCompletion block);
    /// Without a cookie (no successful exchange yet, or the last reply had
    /// none) nothing is sent and the completion is not called. Otherwise the
    /// completion runs once for every way's answer, refused ones included.
    void postData(bool isApm, std::int64_t timeStamp, std::int64_t preTimeStamp, const Mails& mails,
                  std::int64_t lengthBeforeCompress, PostCompletion block);

    /// A GET request for `url` with every parameter and "sign" in the query,
    /// in name order, escaped as query components.
    static plat::UrlRequest generateURL(const std::string& url, const plat::Dictionary& keysDic,
                                        std::string_view safeKey, std::span<const std::uint8_t> buffer,
                                        double timeoutSeconds);
    /// Lower-case hex MD5 of the text, the key and then the body bytes.
    static std::string generateSign(std::string_view parameterText, std::string_view safeKey,
                                    std::span<const std::uint8_t> buffer);
    /// The names sorted bytewise, each followed by its value's text.
    static std::string signedParameterText(const plat::Dictionary& keysDic);

    std::string generateDynamicPassword() const;
    std::string packMails(const Mails& mails) const;
    std::string generatePackageHead(std::size_t count) const;

    /// Reads a key reply: the fields are taken in order up to the first
    /// missing one, and the completion gets 0 only when all were there.
    void readKeyReply(const plat::Bytes& data, const std::optional<plat::Error>& error, const KeyCompletion& block);
    /// Reads an upload answer: the service's "errcode" (0 when absent or
    /// not JSON) when data came without an error, else 0.
    static void readPostReply(const plat::Bytes& data, const std::optional<plat::Error>& error,
                              const PostCompletion& block);

    /// Tests shorten the requests' time-out.
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }

    std::int64_t channelID() const { return channelID_; }
    const StatisticsProtocolInfo& info() const { return info_; }
    const std::string& clientRandomString() const { return clientRandomString_; }
    std::int64_t clientTime() const { return clientTime_; }
    std::int64_t serverTime() const { return serverTime_; }
    const std::optional<std::string>& serverRandomString() const { return serverRandomString_; }
    std::int64_t timeDelta() const { return timeDelta_; }
    const std::optional<std::string>& cookie() const { return cookie_; }
    const std::string& dynamicPassword() const { return dynamicPassword_; }

private:
    StatisticsProtocol(std::int64_t channelID, StatisticsProtocolInfo info,
                       std::shared_ptr<ZQRequesterStrategyManager> manager);
    /// Nothing when the upload key or the initialisation vector has a length
    /// AES cannot use.
    std::optional<plat::Bytes> _innerEncryptMails(std::string_view package) const;
    /// The local time in whole seconds.
    static std::int64_t _innerGetServerTime();
    /// A local time in whole seconds as the server's clock reads it.
    std::int64_t _innerGetServerTime(std::int64_t localTime) const { return localTime - timeDelta_; }
    // False when the reply's plain object lacked a field.
    bool readPlainReply(const plat::Value& plain);
    std::optional<plat::Bytes> encipher(std::span<const std::uint8_t> plain, std::string_view key) const;
    std::optional<plat::Bytes> decipher(std::span<const std::uint8_t> data, std::string_view key) const;

    const std::int64_t channelID_;
    const StatisticsProtocolInfo info_;
    const std::shared_ptr<ZQRequesterStrategyManager> manager_;
    const std::string clientRandomString_;
    double requestTimeout_ = kRequestTimeoutSeconds;
    std::int64_t clientTime_ = 0;
    std::int64_t serverTime_ = 0;
    std::optional<std::string> serverRandomString_;
    std::int64_t timeDelta_ = 0;
    std::optional<std::string> cookie_;
    std::string dynamicPassword_;
};
