#pragma once

#include "service/ack/AckHostItem.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class ZQRequesterStrategyManager;

/// One way to reach a host: an address of the local-DNS service, the host
/// itself or one of its alias hosts, or a gateway address. Exactly one of
/// the three items is set, when the manager builds the way; they do not
/// change afterwards.
///
/// Threads: any. `setStatus` holds the way's lock while it calls the manager,
/// whose lock it then takes: the way's lock always comes first.
class ZQRequesterStrategy : public std::enable_shared_from_this<ZQRequesterStrategy> {
public:
    enum Status : unsigned { kUntried = 0, kFailed = 1, kSucceeded = 2 };

    ZQRequesterStrategy(std::weak_ptr<ZQRequesterStrategyManager> manager, std::string mainHost);

    /// The host the caller asked for: the key of the list the way belongs to.
    const std::string mainHost;
    /// The address to connect to; "host" carries `mainHost`.
    std::optional<AckAddressItem> localDNSItem;
    /// The host to connect to (the asked host or an alias), ports 0.
    std::optional<AckAddressItem> normalItem;
    /// The gateway to connect to; "host" carries its alias URL, else `mainHost`.
    std::optional<AckAddressItem> gatewayItem;

    /// A changed status moves the way in its host's current list: to the back
    /// on failure, to the front on success. The same status again does nothing.
    void setStatus(unsigned status);
    /// Under the way's lock.
    unsigned getStatus() const;
    /// Without the lock.
    unsigned status() const { return status_.load(); }

private:
    const std::weak_ptr<ZQRequesterStrategyManager> manager_;
    mutable std::mutex lock_;
    std::atomic<unsigned> status_{kUntried};
};

using ZQRequesterStrategyRef = std::shared_ptr<ZQRequesterStrategy>;
