/*
 * Builds query strings for the service's requests from application, device and user values. For a
 * signed request the custom parameters are overlaid with the public ones, passed to the optional
 * hook, sorted, and written twice: as plain text into the string that is hashed, and encoded into
 * the query. The hook must make its changes before the hash, since a parameter altered later no
 * longer fits the signature. The old request form carries the token and user id and gets no
 * signature.
 */
#include "service/signature/ZQNetworkTools.h"

#include "foundation/conveniences/StringTool.h"
#include "foundation/conveniences/URLString.h"
#include "foundation/crypto/Md5.h"
#include "foundation/guarded/GuardedDictionary.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/user/UserManager.h"
#include "platform/runloop/Clock.h"
#include "service/signature/CallStackOrigin.h"
#include "service/signature/ParameterText.h"

#include <execinfo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::string secondsSince1970() {
    // The cast drops the fraction: 12.9 seconds give "12".
    const auto now = plat::wallClockNow().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (const std::string& piece : pieces) {
        // Tests the text so far, not the position, so empty leading pieces would get no separator;
        // the pieces passed here contain "=" and are never empty.
        if (!text.empty()) text += separator;
        text += piece;
    }
    return text;
}

}  // namespace

std::string ZQNetworkTools::appId() { return std::to_string(ApplicationInfo::appID()); }
std::string ZQNetworkTools::appKey() { return ApplicationInfo::appKey(); }
std::string ZQNetworkTools::publicKey() { return ApplicationInfo::publicKey(); }
std::string ZQNetworkTools::appVersion() { return ApplicationInfo::appVersionNoDotString(); }
std::string ZQNetworkTools::appChannel() { return std::to_string(ApplicationInfo::appChannelID()); }
std::string ZQNetworkTools::userId() { return std::to_string(UserManager::shared().userID()); }
std::string ZQNetworkTools::userToken() { return UserManager::shared().token(); }
std::string ZQNetworkTools::mid() { return ApplicationInfo::machineID(); }
std::string ZQNetworkTools::macModel() { return ApplicationInfo::model().value_or(""); }
std::string ZQNetworkTools::systemVersion() { return ApplicationInfo::systemVersionDotString(); }

plat::Dictionary ZQNetworkTools::urlPublicParameterDictionary(bool isCdnRequest) {
    plat::Dictionary parameters{{"appid", appId()}, {"clientver", appVersion()}};
    // The header includes the clock time. Without it, the same parameters and body give the same
    // URL each time, as long as "appid" and "clientver" stay the same.
    if (!isCdnRequest) {
        for (const auto& [key, value] : zqCdnPublicHeader()) parameters.set(key, value);
    }
    return parameters;
}

plat::Dictionary ZQNetworkTools::zqCdnPublicHeader() {
    const std::string dfid = dfId();
    return {{"mid", mid()},
            {"dfid", StringTool::isEmptyStr(plat::Value(dfid)) ? std::string("-") : dfid},
            {"clienttime", secondsSince1970()}};
}

std::string ZQNetworkTools::signFillUrlCustomParameterDictionary(
    const plat::Dictionary& custom, const std::optional<std::string>& bodyString, bool isCdnRequest,
    std::string* signature, const std::function<void(plat::Dictionary& params)>& handleParams) {
    plat::Dictionary parameters = custom;
    for (const auto& [key, value] : urlPublicParameterDictionary(isCdnRequest)) parameters.set(key, value);
    // Runs after the merge, so it can also replace or remove public parameters, and before
    // signing, so the signature covers what it did.
    if (handleParams) handleParams(parameters);
    return fillUrlByAllParametersDictionary(parameters, bodyString, isCdnRequest, signature);
}

std::string ZQNetworkTools::fillUrlByAllParametersDictionary(const plat::Dictionary& parameters,
                                                             const std::optional<std::string>& bodyString,
                                                             bool /*isCdnRequest*/, std::string* signature) {
    std::vector<std::string> keys;
    for (const auto& entry : parameters) keys.push_back(entry.first);
    // Sorting by bytes makes the hashed text independent of the dictionary's own order; "B" comes
    // before "a". Whoever checks the signature must use the same order.
    std::sort(keys.begin(), keys.end());

    std::vector<std::string> query;
    std::string signedPairs;
    for (const std::string& key : keys) {
        const plat::Value value = objectForKeyZQSafe(parameters, key, "NSObject");
        const std::optional<std::string> text = parameterText(value);
        // A value without a text is left out of both the hashed text and the query, which keeps
        // the two in step.
        if (!text) continue;
        signedPairs += key + "=" + *text;
        // Only the query is encoded; the hash above covers the plain text. A number's description
        // goes in as it is.
        query.push_back(key + "=" + (value.isNumber() ? *text : URLEncodedString(*text)));
    }
    const std::string key = appKey();
    // With key "K", a = "x&y", b = 2 and body "{}", the hashed text is "Ka=x&yb=2{}K", while the
    // query starts "?a=x%26y&b=2". A missing body counts as empty text.
    const std::string digest = md5(key + signedPairs + bodyString.value_or("") + key);
    // The caller may pass null when it needs only the query.
    if (signature) *signature = digest;
    return "?" + joined(query, "&") + "&signature=" + digest;
}

std::string ZQNetworkTools::zqCompleteOldRequestURLNeedQuestionMark(bool needQuestionMark, bool needAppInfo) {
    const std::string dfid = dfId();
    std::string text = needQuestionMark ? "?" : "";
    text += "token=" + URLEncodedString(userToken()) + "&userid=" + URLEncodedString(userId()) +
            "&mid=" + URLEncodedString(mid()) + "&dfid=" + URLEncodedString(dfid.empty() ? "-" : dfid);
    if (needAppInfo) text += "&appid=" + URLEncodedString(appId()) + "&clientver=" + URLEncodedString(appVersion());
    return text;
}

std::string ZQNetworkTools::zqRequestOriginCall() {
    // On a stack deeper than 128 frames the outermost ones are not recorded, and the search starts
    // from the outermost that was.
    std::array<void*, 128> frames{};
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // backtrace_symbols returns one allocated block that holds the pointers and their texts, so a
    // single free releases it all; the lines are copied out before that.
    const std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames.data(), count), &std::free);
    if (!symbols) return {};
    std::vector<std::string> lines(symbols.get(), symbols.get() + count);
    return originFrameAddress(lines);
}
