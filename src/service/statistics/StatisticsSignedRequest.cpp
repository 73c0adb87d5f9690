// The signed GET requests of the statistics service: parameters in name
// order, an MD5 signature over them, the signing key and the body.
#include "service/statistics/StatisticsProtocol.h"

#include "foundation/crypto/HexText.h"
#include "foundation/crypto/Md5.h"
#include "service/signature/ParameterText.h"

#include <algorithm>
#include <utility>

namespace {

// RFC 3986 query component: unreserved characters, "/" and "?" stay; every
// other byte is escaped, delimiters included, so a value cannot add a
// parameter of its own.
std::string escapedQueryComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
                          byte == '/' || byte == '?';
        if (kept) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    return escaped;
}

// Name and value text of every parameter that has a text form, sorted by
// the names' bytes.
std::vector<std::pair<std::string, std::string>> sortedParameters(const plat::Dictionary& keysDic) {
    std::vector<std::pair<std::string, std::string>> parameters;
    for (const auto& [name, value] : keysDic) {
        if (std::optional<std::string> text = parameterText(value)) parameters.emplace_back(name, std::move(*text));
    }
    std::ranges::sort(parameters, {}, &std::pair<std::string, std::string>::first);
    return parameters;
}

std::string joinedNamesAndValues(const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::string text;
    for (const auto& [name, value] : parameters) text += name + value;
    return text;
}

}  // namespace

std::string StatisticsProtocol::signedParameterText(const plat::Dictionary& keysDic) {
    return joinedNamesAndValues(sortedParameters(keysDic));
}

std::string StatisticsProtocol::generateSign(std::string_view parameterText, std::string_view safeKey,
                                             std::span<const std::uint8_t> buffer) {
    // The body is enciphered and holds zero bytes: every byte is hashed.
    md5_context context;
    md5_init(context);
    md5_update(context, parameterText.data(), parameterText.size());
    md5_update(context, safeKey.data(), safeKey.size());
    md5_update(context, buffer.data(), buffer.size());
    md5_digest digest;
    md5_final(digest, context);
    return lowerHex(digest);
}

plat::UrlRequest StatisticsProtocol::generateURL(const std::string& url, const plat::Dictionary& keysDic,
                                                 std::string_view safeKey, std::span<const std::uint8_t> buffer,
                                                 double timeoutSeconds) {
    auto parameters = sortedParameters(keysDic);
    const std::string sign = generateSign(joinedNamesAndValues(parameters), safeKey, buffer);
    const auto position =
        std::ranges::upper_bound(parameters, std::string("sign"), {}, &std::pair<std::string, std::string>::first);
    parameters.emplace(position, "sign", sign);

    std::string query;
    for (const auto& [name, value] : parameters) {
        if (!query.empty()) query += '&';
        query += escapedQueryComponent(name) + "=" + escapedQueryComponent(value);
    }
    plat::UrlRequest request;
    request.url = url + (url.find('?') == std::string::npos ? "?" : "&") + query;
    request.method = "GET";
    request.timeoutInterval = timeoutSeconds;
    return request;
}
