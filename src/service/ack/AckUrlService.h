#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The host-list server addresses still to try: those service 10000 named,
/// then the configured ones ("NetworkOptionAckUrl"), then the configured
/// backups ("NetworkOptionAckDomainBackUp"). A failed address is removed
/// until the lists are reset.
///
/// Thread contract: used by one thread at a time (the host-list service's
/// creation thread, then the main thread).
class AckUrlService {
public:
    AckUrlService() { resetWithAckIps({}); }
    explicit AckUrlService(std::vector<std::string> ackIps) { resetWithAckIps(std::move(ackIps)); }

    /// Reloads the configured lists and takes `ackIps` ("host" or "host:port").
    void resetWithAckIps(std::vector<std::string> ackIps);
    /// "http://" + the first of ackIps, else the first of ackUrls as it
    /// stands, else "http://" + the first of ackIpsBackup, else "".
    std::string getUrl() const;
    /// Removes the address with every "http://" deleted from it, and the
    /// address itself, from all three lists.
    void removeUrl(const std::string& address);

    const std::vector<std::string>& ackIps() const { return ackIps_; }

    /// The configuration value's first "|" entry split at ","; empty pieces
    /// are left out.
    static std::vector<std::string> configuredAddresses(std::string_view key);

private:
    void _innerRemoveUrl(const std::string& address);

    std::vector<std::string> ackIps_;
    std::vector<std::string> ackUrls_;
    std::vector<std::string> ackIpsBackup_;
};
