/*
 * Turns one element of a service entry's "list" into its domain, filter id and addresses. fromJson
 * runs one object filter over the main array and over each backup group, and allAddresses joins
 * both levels into one list of groups in the order of trying.
 */
#include "service/ack/AckListItem.h"

#include "foundation/TypeConversion.h"
#include "foundation/guarded/GuardedArray.h"

namespace {

std::vector<AckAddressItem> addressesIn(const plat::Value& array) {
    std::vector<AckAddressItem> addresses;
    safeEnumerateObjectsUsingBlock(array, [&](const plat::Value& element, std::size_t, bool&) {
        if (element.isDictionary()) addresses.push_back(AckAddressItem::fromJson(element));
    });
    return addresses;
}

}  // namespace

AckListItem AckListItem::fromJson(const plat::Value& object) {
    AckListItem item;
    item.domain = toStringWithKey(object, "domain").toString();
    item.filterId = toStringWithKey(object, "filterid").toString();
    item.addresses = addressesIn(toArrayWithKey(object, "address"));
    safeEnumerateObjectsUsingBlock(toArrayWithKey(object, "backup_address"),
                                   [&](const plat::Value& group, std::size_t, bool&) {
                                       auto addresses = addressesIn(group);
                                       // Dropping an empty group here is what keeps
                                       // `backupAddresses` free of empty groups.
                                       if (!addresses.empty()) item.backupAddresses.push_back(std::move(addresses));
                                   });
    return item;
}

std::vector<std::vector<AckAddressItem>> AckListItem::allAddresses() const {
    // The main group goes in even when it is empty, so index 0 is always the main one.
    std::vector<std::vector<AckAddressItem>> all{addresses};
    all.insert(all.end(), backupAddresses.begin(), backupAddresses.end());
    return all;
}
