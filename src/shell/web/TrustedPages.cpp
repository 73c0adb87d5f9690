/*
 * Decides from a page's URL alone whether it may use the native bridge, looking at the scheme
 * first and then at the host against a replaceable list of domains.
 */
#include "shell/web/TrustedPages.h"

#include "platform/net/UrlParse.h"

#include <algorithm>

namespace {

std::vector<std::string>& domains() {
    static std::vector<std::string> list{kServicePageDomain};
    return list;
}

bool coveredBy(const std::string& host, const std::string& domain) {
    if (domain.empty()) return false;
    if (host == domain) return true;
    // The character before the suffix must be a dot: for the domain "a.com", "x.a.com" passes and
    // "xa.com" does not.
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

const std::vector<std::string>& trustedPageDomains() { return domains(); }

void setTrustedPageDomains(std::vector<std::string> list) { domains() = std::move(list); }

bool isTrustedPageUrl(std::string_view url) {
    const auto origin = plat::urlOrigin(url);
    if (!origin) return false;
    if (origin->scheme == "adzip") return true;
    if (origin->scheme != "https") return false;
    return std::any_of(domains().begin(), domains().end(),
                       [&](const std::string& domain) { return coveredBy(origin->host, domain); });
}
