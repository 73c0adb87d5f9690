/*
 * Builds the HTTP request a page asks for, or a small answer dictionary that says why it is
 * refused. makePageRequest checks the required keys and the URL first, then lets the shape of
 * "params" choose: a dictionary becomes a query, a JSON body or a form, and text becomes a raw
 * POST body. Nothing is sent here, and no state is kept between calls.
 */
#include "shell/commands/PageRequest.h"

#include "foundation/ChangeObject.h"
#include "foundation/LogHelper.h"
#include "foundation/conveniences/JSONConversion.h"
#include "foundation/conveniences/URLString.h"
#include "platform/net/UrlParse.h"

#include <utility>
#include <vector>

namespace {

using plat::Value;

constexpr const char* kLogModule = "CommonCmdHandlerLog";
constexpr double kTimeoutSeconds = 10;

/// A value as it stands in a query or a form body: text as it is, other
/// values as their description.
std::string plainText(const Value& value) {
    if (value.isString()) return value.stringRef();
    if (value.isNull()) return {};
    return value.description();
}

// Flattens a value depth first into pairs of name and text: {"a": {"b": 1}, "c": [2, 3]} gives
// a[b]=1, c[]=2, c[]=3. An empty dictionary or array adds no pair, while a null adds its name with
// empty text.
void appendFields(std::vector<std::pair<std::string, std::string>>& fields, const std::string& name,
                  const Value& value) {
    if (value.isDictionary()) {
        for (const auto& [key, nested] : value.dictionary()) {
            appendFields(fields, name.empty() ? key : name + "[" + key + "]", nested);
        }
    } else if (value.isArray()) {
        for (const auto& element : value.array()) appendFields(fields, name + "[]", element);
    } else {
        fields.emplace_back(name, plainText(value));
    }
}

plat::UrlRequest serializedRequest(const std::string& url, const std::string& type, const plat::Dictionary& params) {
    plat::UrlRequest request;
    request.timeoutInterval = kTimeoutSeconds;
    request.url = url;
    // The match is exact; any other type goes on to the JSON POST below.
    if (type == "get") {
        request.method = "GET";
        // An empty query leaves the URL untouched; otherwise "/p" gains "?k=v" and "/p?a=1" gains
        // "&k=v".
        if (const std::string query = formEncodedQuery(params); !query.empty()) {
            request.url += (url.find('?') == std::string::npos ? "?" : "&") + query;
        }
        return request;
    }
    request.method = "POST";
    request.setValue("application/json", "Content-Type");
    std::optional<plat::Error> error;
    if (auto body = toDataWithError(params, &error)) {
        request.body = std::move(*body);
    } else if (error) {
        PLIMO_LOG_ERROR(kLogModule, "error %s %lld, when generate a request", error->domain().c_str(),
                        static_cast<long long>(error->code()));
    }
    return request;
}

plat::UrlRequest formRequest(const std::string& url, const std::string& type, const plat::Dictionary& params) {
    // Unescaped on purpose: the page's own service reads the form as the page wrote it.
    std::string body;
    for (const auto& [key, value] : params) body += key + "=" + plainText(value) + "&";
    // Each pair ends in "&", so {"a": ""} gives "a=&", the shortest body with a name, and is sent
    // as "a=". An empty dictionary, or a lone pair with empty name and value ("=&"), gives an
    // empty body.
    if (body.size() >= 3) {
        body.pop_back();
    } else {
        body.clear();
    }
    plat::UrlRequest request;
    request.url = url;
    request.method = type == "get" ? "GET" : "POST";
    request.setBody(body);
    request.setValue("application/x-www-form-urlencoded; charset=utf-8", "Content-Type");
    request.timeoutInterval = kTimeoutSeconds;
    return request;
}

}  // namespace

std::string formEncodedQuery(const plat::Dictionary& dictionary) {
    std::vector<std::pair<std::string, std::string>> fields;
    appendFields(fields, {}, Value(dictionary));
    std::string query;
    for (const auto& [name, text] : fields) {
        if (!query.empty()) query += '&';
        query += URLEncoding(name) + "=" + URLEncoding(text);
    }
    return query;
}

bool isWebUrl(const std::string& url) {
    const auto origin = plat::urlOrigin(url);
    return origin && (origin->scheme == "http" || origin->scheme == "https") && !origin->host.empty();
}

std::variant<plat::UrlRequest, Value> makePageRequest(const Value& params) {
    std::optional<std::string> type;
    std::optional<std::string> url;
    stringWithKey(params, "type", &type);
    stringWithKey(params, "url", &url);
    std::optional<std::string> text;
    // The result tells only that the key is there; text stays empty when the value has no text
    // form, which lets a dictionary through to the next step.
    const bool hasParams = stringWithKey(params, "params", &text);
    if (!type || !url || !hasParams || !isWebUrl(*url)) return Value{{"message", "参数为空"}};

    if (const Value dictionary = dictionaryWithKey(params, "params"); dictionary.isDictionary()) {
        // Stays 1, the query or JSON way, when the page gives no contentType.
        std::int64_t contentType = 1;
        integerWithKey(params, "contentType", &contentType);
        return contentType == 1 ? serializedRequest(*url, *type, dictionary.dictionary())
                                : formRequest(*url, *type, dictionary.dictionary());
    }
    if (!text) return Value{{"errorCode", -1}, {"msg", "paramsID参数不对"}};
    // Text goes out as POST whatever the type says.
    plat::UrlRequest request;
    request.url = *url;
    request.method = "POST";
    request.setBody(*text);
    return request;
}
