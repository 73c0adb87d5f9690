/*
 * Wraps a search record in the common request body, posts it as JSON and passes each answer to the
 * caller's handler. The handler returns a bool, which goes back to the requester.
 */
#include "library/lookup/LookupRequest.h"

#include "foundation/BaseError.h"
#include "foundation/conveniences/JSONConversion.h"
#include "foundation/identity/ApplicationInfo.h"
#include "service/http/ZQHttpRequester.h"

#include <chrono>
#include <utility>

// `t` goes into both "clienttime" and the validation key. The two must come from one reading of
// the clock, or the key would belong to another second than the one sent.
plat::Dictionary lookupRequestBody(const plat::Dictionary& record, std::int64_t t) {
    return plat::Dictionary{{"appid", ApplicationInfo::appID()},
                            {"clientver", ApplicationInfo::appVersion()},
                            {"mid", ApplicationInfo::machineID()},
                            {"clienttime", t},
                            {"appkey", ApplicationInfo::appKey()},
                            {"key", ApplicationInfo::getAppValidationKey(t)},
                            {"type", "3"},
                            {"data", plat::Array{plat::Value(record)}}};
}

void sendLookupRequest(const std::optional<std::string>& url, const plat::Dictionary& record,
                       std::function<bool(const plat::Bytes&, const std::optional<plat::Error>&, bool)> handler) {
    if (!url || url->empty()) {
        // The last-try flag is true because no request follows: handlers that complete only on the
        // last try would otherwise stay silent. Their returned bool is not used here.
        handler({}, plat::Error(kLookupNoURLDomain, -1), true);
        return;
    }
    const std::int64_t t =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    plat::UrlRequest request;
    request.url = *url;
    request.method = "POST";
    request.body = JSONData2(plat::Value(lookupRequestBody(record, t)));
    const ZQHttpRequester requester;
    // The handler is moved into the callback, so nothing in it depends on this call's stack frame.
    requester.request(request, [handler = std::move(handler)](const plat::Bytes& body, const auto&, const auto& error,
                                                              bool isLast) { return handler(body, error, isLast); });
}

plat::Value parsedLookupReply(const plat::Bytes& body, std::optional<plat::Error>* error) {
    return dictionaryWithJSONData(body, error);
}

plat::Error lookupReplyUnusable() { return BaseError::createErrorWithModelConversion(); }
