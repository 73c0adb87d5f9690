// The statistics transport's reading of the service's answers. The first
// byte chooses what the rest is: 0 a key reply body as it comes; 1 the
// plain object of a key reply, which the target enciphers under the client
// string and wraps in an accepted reply, so that it reaches the field
// reader; 2 an upload answer; 3 a switch-list reply. Whatever came, the
// reader must not crash, its results must be coherent, and a good key reply
// must still succeed after it.
#include "foundation/crypto/AesCipher.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "service/statistics/ApmConfigProtocol.h"
#include "service/statistics/StatisticsProtocol.h"

#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

StatisticsProtocol& protocol() {
    static const std::shared_ptr<StatisticsProtocol> shared = [] {
        StatisticsProtocolInfo info;
        info.uuid = "0123456789abcdef0123456789abcdef";
        info.keyGenURL = "http://stats.test/keygen";
        return StatisticsProtocol::initWithChannelID(1009, info, nullptr);
    }();
    return *shared;
}

// An accepted reply whose data is the plain text enciphered as the service does.
plat::Bytes replyCarrying(std::span<const std::uint8_t> plain) {
    StatisticsProtocol& p = protocol();
    const auto cipher = AESEncryptWithKey(plain, p.clientRandomString(), std::string_view(p.info().uuid).substr(0, 16));
    Require(cipher.has_value());
    const std::string reply =
        plat::json::serialize(plat::Value{{"status", 1}, {"errcode", 0}, {"data", plat::base64Encode(*cipher)}});
    return plat::Bytes(reply.begin(), reply.end());
}

std::int64_t keyReplyResult(const plat::Bytes& body) {
    std::int64_t result = 1;
    protocol().readKeyReply(body, std::nullopt, [&](bool data, std::int64_t code, const auto&) {
        Require(data == !body.empty());
        result = code;
    });
    Require(result == 0 || result == -1);
    return result;
}

bool isLowerHex(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: keyReplyResult(plat::Bytes(rest.begin(), rest.end())); break;
        case 1: keyReplyResult(replyCarrying(rest)); break;
        case 3: {
            int calls = 0;
            ApmConfigProtocol::readApmConfigReply(
                true, plat::Bytes(rest.begin(), rest.end()),
                [&](bool success, const std::optional<std::vector<std::int64_t>>& types) {
                    Require(success == types.has_value());
                    ++calls;
                });
            Require(calls == 1);
            break;
        }
        default: {
            int calls = 0;
            StatisticsProtocol::readPostReply(plat::Bytes(rest.begin(), rest.end()), std::nullopt,
                                              [&](bool answered, std::int64_t, const auto&) {
                                                  Require(answered == !rest.empty());
                                                  ++calls;
                                              });
            Require(calls == 1);
        }
    }

    // Still usable: a good reply sets every field and the upload key.
    const std::string good = R"({"clienttime":5,"servertime":7,"serverstr":"s","cookie":"c"})";
    Require(keyReplyResult(replyCarrying(bytesOf(good))) == 0);
    StatisticsProtocol& p = protocol();
    Require(p.cookie() == "c" && p.serverRandomString() == "s" && p.clientTime() == 5 && p.serverTime() == 7);
    Require(isLowerHex(p.dynamicPassword()) && p.dynamicPassword() == p.generateDynamicPassword());
    return 0;
}
