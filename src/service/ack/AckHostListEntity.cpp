/*
 * Parses one host list into its key, version and hosts, and keeps the received object for the
 * cache writer.
 */
#include "service/ack/AckHostListEntity.h"

#include "foundation/TypeConversion.h"
#include "foundation/guarded/GuardedArray.h"

AckHostListEntity AckHostListEntity::initWithHostData(const plat::Value& data) {
    AckHostListEntity entity;
    entity.originData = data;
    entity.hostKey = toStringWithKey(data, "host_key").toString();
    entity.version = static_cast<std::int32_t>(toNumberWithKey(data, "version").toInt());
    safeEnumerateObjectsUsingBlock(
        toArrayWithKey(data, "url_hosts"), [&](const plat::Value& element, std::size_t, bool&) {
            // Elements that are not objects are skipped, and each host starts with an empty alias
            // URL.
            if (element.isDictionary())
                entity.hostList.push_back({toStringWithKey(element, "url_host").toString(), {}});
        });
    return entity;
}
