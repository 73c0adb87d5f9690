#pragma once

#include "platform/value/Value.h"
#include "service/ack/AckHostItem.h"

#include <string>
#include <vector>

/// The addresses that serve one domain of a service entry: an element of
/// its "list".
struct AckListItem {
    std::string domain;
    /// Kept as received; nothing reads it.
    std::string filterId;
    std::vector<AckAddressItem> addresses;
    /// Groups that are tried after the main addresses; never empty.
    std::vector<std::vector<AckAddressItem>> backupAddresses;

    /// Elements of "address" and of each "backup_address" group that are not
    /// objects are left out, and so are groups left without an address.
    static AckListItem fromJson(const plat::Value& object);

    /// `addresses` first, then each backup group.
    std::vector<std::vector<AckAddressItem>> allAddresses() const;
};
