/*
 * Builds the form text for a host-list request: which client is asking, which service and
 * host-list versions it already holds, and the random number in scrambled form. The number is
 * scrambled first because "p" and "c" both come from that step; the parameters are then collected
 * in a sorted map and joined.
 */
#include "service/ack/AckRequestBody.h"

#include "foundation/conveniences/JSONConversion.h"
#include "foundation/conveniences/URLString.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/text/Base64.h"
#include "service/ack/AckEntity.h"
#include "service/ack/AckScramble.h"

#include <map>

std::string ackRequestBody(const AckEntity& entity, std::int32_t randomNumber, std::int64_t clientTime) {
    const std::string randomText = std::to_string(randomNumber);
    plat::Bytes scrambled(randomText.begin(), randomText.end());
    // Taken over the plain digits, so it must come before ackScramble, which changes them in
    // place. "c" prints it as a signed number: 0xFFFFFFFE goes out as -2.
    const std::uint32_t crcRegister = ackCrcRegister(scrambled);
    ackScramble(scrambled, crcRegister);

    plat::Array hostMap;
    for (const auto& [key, version] : entity.hostVersionDictionary) {
        hostMap.push_back(plat::Value{{"host_key", key}, {"version", version}});
    }

    // Sorted by key, as the server expects.
    const std::map<std::string, std::string> parameters{
        {"appid", std::to_string(ApplicationInfo::appID())},
        {"clientver", std::to_string(ApplicationInfo::appVersion())},
        {"mid", ApplicationInfo::machineID()},
        {"clienttime", std::to_string(clientTime)},
        {"key", ApplicationInfo::getAppValidationKey(clientTime)},
        {"plats", JSONString2(plat::Value(entity.dicSerVer))},
        {"url_host_map", JSONString2(plat::Value(std::move(hostMap)))},
        {"p", plat::base64Encode(scrambled)},
        {"c", std::to_string(static_cast<std::int32_t>(crcRegister))},
        {"isp", std::to_string(entity.isp)},
        {"area", std::to_string(entity.area)},
    };
    std::string body;
    for (const auto& [key, value] : parameters) {
        if (!body.empty()) body += "&";
        // Encoding keeps a "=" or "&" inside a value, such as Base64 padding, from being read as a
        // separator.
        body += key + "=" + URLEncodedString(value);
    }
    return body;
}
