#pragma once

#include "platform/value/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// The public parameters of the service's signed web APIs, and the signing
/// of a parameter set: sorted by key, written into the query, and an MD5
/// over the application key, the parameters and the body appended as
/// "signature".
///
/// Threads: any thread, except `userId`, `userToken` and
/// `zqCompleteOldRequestURLNeedQuestionMark`, which read the user state and
/// belong on the main thread.
class ZQNetworkTools {
public:
    ZQNetworkTools() = delete;

    static std::string appId();
    /// A secret shared with the service: never log or show it.
    static std::string appKey();
    static std::string publicKey();
    /// The version without dots.
    static std::string appVersion();
    static std::string appChannel();
    static std::string userId();
    /// A secret: never log or show it.
    static std::string userToken();
    static std::string uuid() { return mid(); }
    static std::string udid() { return mid(); }
    static std::string mid();
    static std::string imei() { return mid(); }
    static std::string appGitVersion() { return "0"; }
    static std::string macModel();
    static std::string systemVersion();
    static std::string dfId() { return {}; }

    /// "appid" and "clientver"; without the CDN flag also zqCdnPublicHeader.
    static plat::Dictionary urlPublicParameterDictionary(bool isCdnRequest);
    /// "mid", "dfid" ("-" while dfId is empty) and "clienttime" (seconds since 1970).
    static plat::Dictionary zqCdnPublicHeader();

    /// The query ("?…&signature=…") of the custom parameters merged with the
    /// public ones, which win over custom ones of the same name. `handleParams`,
    /// when given, may change the merged set before it is signed.
    static std::string signFillUrlCustomParameterDictionary(
        const plat::Dictionary& custom, const std::optional<std::string>& bodyString, bool isCdnRequest,
        std::string* signature, const std::function<void(plat::Dictionary& params)>& handleParams = {});
    /// The query of exactly these parameters with their signature; the CDN
    /// flag changes nothing here.
    static std::string fillUrlByAllParametersDictionary(const plat::Dictionary& parameters,
                                                        const std::optional<std::string>& bodyString, bool isCdnRequest,
                                                        std::string* signature);

    /// "token=…&userid=…&mid=…&dfid=…" (after "?" when asked), then
    /// "&appid=…&clientver=…" when asked; every value percent-encoded, so a
    /// value cannot add parameters of its own.
    static std::string zqCompleteOldRequestURLNeedQuestionMark(bool needQuestionMark, bool needAppInfo);
    /// The frame address, in hexadecimal digits, of the outermost frame of
    /// the current call stack that lies in our own code (see CallStackOrigin.h).
    static std::string zqRequestOriginCall();
};
