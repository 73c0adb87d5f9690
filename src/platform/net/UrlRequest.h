#pragma once

#include "platform/value/Value.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

/// How a request may use a response cache. Kept so callers can state it;
/// the session has no cache, so every request goes to the network.
enum class UrlRequestCachePolicy { UseProtocolCachePolicy, ReloadIgnoringLocalCacheData };

/// One HTTP request for `UrlSession`.
struct UrlRequest {
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    std::string url;
    std::string method = "GET";
    /// In the order they are sent.
    HeaderFields headerFields;
    Bytes body;
    /// Seconds for the whole transfer; 0 or less means the default of 60 s.
    double timeoutInterval = 60;
    UrlRequestCachePolicy cachePolicy = UrlRequestCachePolicy::UseProtocolCachePolicy;

    /// Replaces the value of a field of that name (in any case), or adds it.
    void setValue(std::string value, std::string_view field);
    void setBody(std::string_view text) { body.assign(text.begin(), text.end()); }
};

}  // namespace plat
