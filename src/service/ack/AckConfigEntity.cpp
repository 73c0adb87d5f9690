/*
 * Parses one service object into its id, version, duration and two lists, and keeps the object
 * itself beside them for the cache writer.
 */
#include "service/ack/AckConfigEntity.h"

#include "foundation/TypeConversion.h"
#include "foundation/guarded/GuardedArray.h"

AckConfigEntity AckConfigEntity::initWithData(const plat::Value& data) {
    AckConfigEntity entity;
    // Kept whole, so keys that are not parsed below also survive a trip through the cache file.
    entity.oriData = data;
    entity.serverId = toStringWithKey(data, "serverid").toString();
    entity.configVer = static_cast<std::int32_t>(toNumberWithKey(data, "version").toInt());
    entity.duration = static_cast<std::int32_t>(toNumberWithKey(data, "duration").toInt());
    // Objects are appended as they are met, so ackList keeps the order of "list".
    safeEnumerateObjectsUsingBlock(toArrayWithKey(data, "list"), [&](const plat::Value& element, std::size_t, bool&) {
        if (element.isDictionary()) entity.ackList.push_back(AckListItem::fromJson(element));
    });
    safeEnumerateObjectsUsingBlock(toArrayWithKey(data, "domains"),
                                   [&](const plat::Value& element, std::size_t, bool&) {
                                       if (element.isDictionary())
                                           entity.domains.push_back(AckDomainItem::fromJson(element));
                                   });
    return entity;
}
