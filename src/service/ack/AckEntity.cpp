/*
 * Gives a new entity its starting versions and random source, and builds URLs from an address and
 * parameters.
 */
#include "service/ack/AckEntity.h"

#include "foundation/conveniences/URLString.h"
#include "service/ack/AckRandom.h"
#include "service/signature/ParameterText.h"

AckEntity::AckEntity()
    : dicSerVer{{"999", 0}, {"10000", 0}, {"18", 0}, {"10002", 0}, {"70", 0}, {"10085", 0}},
      randomNumber_(&ackRandomNumber) {}

void AckEntity::setRandomNumberSource(std::function<std::int32_t()> source) {
    // Falling back here keeps randomNumber_ callable, as readFromRemote calls it without a check.
    randomNumber_ = source ? std::move(source) : &ackRandomNumber;
}

std::string AckEntity::joinUrl(std::string_view address, const plat::Dictionary& params) {
    std::string url(address);
    std::string pairs;
    for (const auto& [key, value] : params) {
        const auto text = parameterText(value);
        // A value without a text form drops its whole parameter, key included.
        if (!text) continue;
        pairs += URLEncodedString(key) + "=" + URLEncodedString(*text) + "&";
    }
    if (url.find('?') == std::string::npos) {
        url += "?" + pairs;
        // Without parameters this drops the "?" again.
        if (url.size() > 1) url.pop_back();
        return url;
    }
    if (pairs.empty()) return url;
    pairs.pop_back();
    // The separator is added only where none stands yet: "a?x=1" with k=2 gives "a?x=1&k=2", and
    // "a?" gives "a?k=2".
    if (!url.ends_with('?') && !url.ends_with('&')) url += "&";
    return url + pairs;
}
