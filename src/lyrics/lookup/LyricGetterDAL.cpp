/*
 * Builds the text of a lyric search, sends it through the shared HTTP requester and turns the body
 * into a value for the handler. searchWithKeyword takes the first configured address and appends
 * searchQuery's text with the user ID. The requester's callback then decides, by what it returns,
 * whether an answer is final or the next way is tried.
 */
#include "lyrics/lookup/LyricGetterDAL.h"

#include "foundation/conveniences/JSONConversion.h"
#include "foundation/conveniences/URLString.h"
#include "foundation/user/UserManager.h"
#include "service/config/NetworkConfig.h"
#include "service/http/ZQHttpRequester.h"

LyricGetterDAL::LyricGetterDAL(double timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

std::string LyricGetterDAL::searchQuery(const std::optional<std::string>& keyword, std::int64_t duration,
                                        const std::optional<std::string>& hash, bool isManual, std::int64_t userID) {
    // With keyword "abc", duration 1000, no hash and an automatic lookup this gives
    // "keyword=abc&duration=1000&hash=&man=no&client=pc&ver=1&lrctxt=1": a missing text leaves its
    // key with an empty value.
    std::string query = "keyword=" + URLEncoding(keyword.value_or("")) + "&duration=" + std::to_string(duration) +
                        "&hash=" + URLEncoding(hash.value_or("")) + "&man=" + (isManual ? "yes" : "no") +
                        "&client=pc&ver=1&lrctxt=1";
    // A user ID of 0 leaves the parameter out.
    if (userID != 0) query += "&uid=" + std::to_string(userID);
    return query;
}

void LyricGetterDAL::searchWithKeyword(const std::optional<std::string>& keyword, std::int64_t duration,
                                       const std::optional<std::string>& hash, bool isManual,
                                       const ProgressNoter& /*progressNoter*/, SearchHandler handler) const {
    const auto urls = NetworkConfig::shared().urlsByKey("NetworkOptionSearchLyric");
    if (!urls || urls->empty() || urls->front().empty()) {
        handler({}, plat::Error(kNoURLDomain, -1));
        return;
    }
    plat::UrlRequest request;
    request.url = urls->front() + "?" + searchQuery(keyword, duration, hash, isManual, UserManager::shared().userID());
    request.timeoutInterval = timeoutSeconds_;
    ZQHttpRequester::shared().request(
        request, [handler = std::move(handler)](const plat::Bytes& data, const auto&, const auto& error, bool isLast) {
            // A body, whatever it holds, is the service's answer: trying
            // another way would not change it. Without one, the next way.
            if (data.empty() && !isLast) return false;
            // Reached without a body only on the last way; the handler then gets an absent value
            // beside the transport's error.
            handler(data.empty() ? plat::Value() : dictionaryWithJSONData(data, nullptr), error);
            return true;
        });
}
