#pragma once

#include "platform/value/Value.h"
#include "service/ack/AckDomainItem.h"
#include "service/ack/AckListItem.h"

#include <cstdint>
#include <string>
#include <vector>

/// One service entry of the host list: which addresses serve which domain
/// of a service.
struct AckConfigEntity {
    /// The entry as received, written back to the cache.
    plat::Value oriData;
    /// The service id as decimal text ("serverid"); empty when missing.
    std::string serverId;
    std::int32_t configVer = 0;
    /// Seconds; the refresh period when this is service 10000.
    std::int32_t duration = 0;
    std::vector<AckListItem> ackList;
    /// Domains with alias URLs (service 999).
    std::vector<AckDomainItem> domains;

    /// Non-object elements of "list" and "domains" are left out.
    static AckConfigEntity initWithData(const plat::Value& data);
};
