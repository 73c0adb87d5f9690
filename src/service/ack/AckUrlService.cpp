/*
 * Keeps three address lists in order of preference and answers from the first one that is not
 * empty. Each removeUrl shortens them, until getUrl reaches the next list or finally gives "", and
 * resetWithAckIps fills them again.
 */
#include "service/ack/AckUrlService.h"

#include "service/config/NetworkConfig.h"

#include <algorithm>

namespace {

constexpr std::string_view kScheme = "http://";

std::string withoutScheme(std::string address) {
    for (auto at = address.find(kScheme); at != std::string::npos; at = address.find(kScheme)) {
        address.erase(at, kScheme.size());
    }
    return address;
}

}  // namespace

std::vector<std::string> AckUrlService::configuredAddresses(std::string_view key) {
    std::vector<std::string> addresses;
    const std::optional<std::string> value = NetworkConfig::shared().urlByKey(key);
    if (!value) return addresses;
    std::string_view rest = *value;
    while (!rest.empty()) {
        // Without a comma, find gives npos, and min turns that into the length. "a,,b" gives "a"
        // and "b".
        const std::size_t comma = std::min(rest.find(','), rest.size());
        if (comma > 0) addresses.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return addresses;
}

void AckUrlService::resetWithAckIps(std::vector<std::string> ackIps) {
    ackIpsBackup_ = configuredAddresses("NetworkOptionAckDomainBackUp");
    ackUrls_ = configuredAddresses("NetworkOptionAckUrl");
    ackIps_ = std::move(ackIps);
}

std::string AckUrlService::getUrl() const {
    if (!ackIps_.empty()) return std::string(kScheme) + ackIps_.front();
    if (!ackUrls_.empty()) return ackUrls_.front();
    if (!ackIpsBackup_.empty()) return std::string(kScheme) + ackIpsBackup_.front();
    return {};
}

void AckUrlService::removeUrl(const std::string& address) {
    // Both forms are needed: getUrl adds the scheme to entries of two lists but returns those of
    // `ackUrls_` as stored.
    _innerRemoveUrl(withoutScheme(address));
    _innerRemoveUrl(address);
}

void AckUrlService::_innerRemoveUrl(const std::string& address) {
    for (auto* list : {&ackIps_, &ackUrls_, &ackIpsBackup_}) std::erase(*list, address);
}
