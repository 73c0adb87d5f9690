#pragma once

#include "platform/value/Value.h"
#include "service/ack/AckHostItem.h"

#include <cstdint>
#include <string>
#include <vector>

/// The alias hosts of one host.
struct AckHostListEntity {
    /// The list as received, written back to the cache.
    plat::Value originData;
    /// The host the list belongs to ("host_key"); empty when missing.
    std::string hostKey;
    std::int32_t version = 0;
    /// From "url_hosts": each object's "url_host"; non-objects are left out.
    std::vector<AckHostItem> hostList;

    static AckHostListEntity initWithHostData(const plat::Value& data);
};
