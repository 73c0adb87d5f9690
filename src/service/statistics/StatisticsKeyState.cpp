// The transport's key state: the client string it is made with, the fields
// each key reply replaces, the upload key derived from them; and the reading
// of the service's answers.
#include "service/statistics/StatisticsProtocol.h"

#include "foundation/LogHelper.h"
#include "foundation/crypto/AesCipher.h"
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/RandomStringGenerator.h"
#include "platform/runloop/Clock.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "service/statistics/StatisticsEndpoint.h"

namespace {

constexpr const char* kStatisticsKeyStateLogModule = "StatisticsProtocol";

std::string textOf(const plat::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An empty result is how a failed random source shows itself later: requestKey sees the empty
// string and reports a failed exchange without sending a request.
std::string initialClientString() {
    std::optional<std::string> secure =
        RandomStringGenerator::generateSecureString(StatisticsProtocol::kClientRandomStringLength);
    if (!secure) {
        PLIMO_LOG_ERROR(kStatisticsKeyStateLogModule, "no client string: the random source failed");
        return {};
    }
    return std::move(*secure);
}

}  // namespace

// The object has to be owned by a shared_ptr, because requestKey reaches it again through
// weak_from_this; without such an owner the key reply would be dropped unread.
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

std::int64_t StatisticsProtocol::_innerGetServerTime() { return plat::wallClockSeconds(); }

// Joins the four parts without separators and takes their MD5, so both their order and the decimal
// form of the time shape the key. A missing server string counts as empty. The result fits the
// latest key reply only if readPlainReply has stored the times and strings first.
std::string StatisticsProtocol::generateDynamicPassword() const {
    return md5(info_.uuid + std::to_string(clientTime_) + clientRandomString_ + serverRandomString_.value_or(""));
}

// Runs the checks from the outside in: transport, JSON envelope, Base64, cipher, inner JSON,
// fields. Each path calls the block once. The first failing check ends the reading with result -1,
// so the stored key fields change only once the deciphered text has proved to be a JSON object.
void StatisticsProtocol::readKeyReply(const plat::Bytes& data, const std::optional<plat::Error>& error,
                                      const KeyCompletion& block) {
    const auto fail = [&](const char* why) {
        PLIMO_LOG_ERROR(kStatisticsKeyStateLogModule, "key exchange with %s failed: %s",
                        statisticsEndpointPath(info_.keyGenURL).c_str(), why);
        // The error handed on is the transport's own and may be empty when the reply was merely
        // unreadable; the -1 is what marks the failure. Bytes that came together with an error
        // give true, -1 and that error.
        block(!data.empty(), -1, error);
    };
    if (data.empty() || error) return fail("no answer");
    const std::optional<plat::Value> reply = plat::json::parse(textOf(data));
    if (!reply || !reply->isDictionary()) return fail("the reply is not a JSON object");
    const plat::Value& status = (*reply)["status"];
    const plat::Value& errcode = (*reply)["errcode"];
    // Both marks must be present and agree: status 1 with errcode 0 goes on, while status 0, or
    // status 1 with errcode 5, fails.
    if (status.isAbsent() || status.toInt() == 0) return fail("status absent or 0");
    if (errcode.isAbsent() || errcode.toInt() != 0) return fail("errcode absent or not 0");
    const plat::Value& encoded = (*reply)["data"];
    const std::optional<plat::Bytes> cipher =
        encoded.isString() ? plat::base64Decode(encoded.stringRef()) : std::nullopt;
    if (!cipher) return fail("data is not Base64");
    // The key here is the client string that requestKey sent under RSA, not dynamicPassword_,
    // which can only be derived from what this text contains.
    const std::optional<plat::Bytes> plainBytes = decipher(*cipher, clientRandomString_);
    if (!plainBytes) return fail("data does not decipher");
    const std::optional<plat::Value> plain = plat::json::parse(textOf(*plainBytes));
    if (!plain || !plain->isDictionary()) return fail("the deciphered data is not a JSON object");
    if (!readPlainReply(*plain)) return fail("a field is missing");
    PLIMO_LOG_INFO(kStatisticsKeyStateLogModule, "key exchange with %s succeeded",
                   statisticsEndpointPath(info_.keyGenURL).c_str());
    block(true, 0, error);
}

// Stores each field as it is read and derives the upload key last, so an incomplete reply leaves
// the previous dynamicPassword_ standing. A reply without a cookie also clears cookie_, and
// postData sends nothing without one.
bool StatisticsProtocol::readPlainReply(const plat::Value& plain) {
    const plat::Value& clientTime = plain["clienttime"];
    if (clientTime.isAbsent()) return false;
    clientTime_ = clientTime.toInt();
    const plat::Value& serverTime = plain["servertime"];
    if (serverTime.isAbsent()) return false;
    serverTime_ = serverTime.toInt();
    // Local clock minus service clock, so positive when this machine is ahead: local 1005 and
    // service 1000 give 5.
    timeDelta_ = _innerGetServerTime() - serverTime_;
    const plat::Value& serverString = plain["serverstr"];
    if (serverString.isAbsent()) {
        serverRandomString_.reset();
        return false;
    }
    serverRandomString_ = serverString.toString();
    const plat::Value& cookie = plain["cookie"];
    if (cookie.isAbsent()) {
        cookie_.reset();
        return false;
    }
    cookie_ = cookie.toString();
    dynamicPassword_ = generateDynamicPassword();
    return true;
}

// The first 16 bytes of the uuid serve as the IV, one AES block; a shorter uuid is refused here.
// encipher takes the same slice, and the two must stay alike.
std::optional<plat::Bytes> StatisticsProtocol::decipher(std::span<const std::uint8_t> data,
                                                        std::string_view key) const {
    if (info_.uuid.size() < 16) return std::nullopt;
    return AESDecryptWithKey(data, key, std::string_view(info_.uuid).substr(0, 16));
}

// postData calls this from a callback that holds no protocol object, so it must do without
// members; the block is then called even if the protocol has gone meanwhile.
void StatisticsProtocol::readPostReply(const plat::Bytes& data, const std::optional<plat::Error>& error,
                                       const PostCompletion& block) {
    if (data.empty() || error) return block(!data.empty(), 0, error);
    const std::optional<plat::Value> reply = plat::json::parse(textOf(data));
    block(true, reply ? (*reply)["errcode"].toInt() : 0, error);
}
