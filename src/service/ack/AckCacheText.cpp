/*
 * Turns a host-list entity into cache text and back. Writing puts out the raw objects kept in
 * oriData and originData, not the parsed fields, so reading can rebuild the entries with
 * initWithData and initWithHostData. Reading takes two independent halves, host lists first and
 * service entries second, and only the second decides the result.
 */
#include "service/ack/AckCacheText.h"

#include "foundation/TypeConversion.h"
#include "foundation/conveniences/JSONConversion.h"
#include "platform/value/Json.h"
#include "service/ack/AckEntity.h"

#include <memory>

namespace {

bool isFilledObject(const plat::Value& value) { return value.isDictionary() && !value.dictionary().empty(); }

}  // namespace

std::string ackCacheText(const AckEntity& entity) {
    plat::Dictionary services;
    // Each map value must point to an entity, since it is dereferenced here without a check.
    for (const auto& [id, service] : entity.dicSerEntity) services.set(id, service->oriData);
    plat::Dictionary hostLists;
    for (const auto& [key, list] : entity.hostListEntityDictionary) hostLists.set(key, list->originData);
    return JSONString2(plat::Value{{"isp", entity.isp},
                                   {"area", entity.area},
                                   {"dicSerVer", entity.dicSerVer},
                                   {"dicSerEntity", std::move(services)},
                                   {"hostVersion", entity.hostVersionDictionary},
                                   {"hostListEntity", std::move(hostLists)}});
}

bool readAckCacheText(AckEntity& entity, std::string_view text) {
    if (text.empty()) return false;
    const std::optional<plat::Value> parsed = plat::json::parse(text);
    if (!parsed || !parsed->isDictionary()) return false;
    const plat::Value& file = *parsed;

    const plat::Value& hostVersion = file["hostVersion"];
    const plat::Value& hostListEntity = file["hostListEntity"];
    // This half is taken even when the service half below is refused, so a false result can still
    // come with replaced host lists.
    if (isFilledObject(hostVersion) && isFilledObject(hostListEntity)) {
        entity.hostVersionDictionary.clear();
        for (const auto& [key, version] : hostVersion.dictionary()) {
            entity.hostVersionDictionary.set(key, toNumberWithKey(hostVersion, key));
        }
        entity.hostListEntityDictionary.clear();
        for (const auto& [key, list] : hostListEntity.dictionary()) {
            if (!list.isDictionary()) continue;
            entity.hostListEntityDictionary[key] =
                std::make_shared<const AckHostListEntity>(AckHostListEntity::initWithHostData(list));
        }
    }

    const plat::Value& serverVersions = file["dicSerVer"];
    const plat::Value& serverEntities = file["dicSerEntity"];
    // Both objects are checked before the first number is written, so a refused half leaves isp,
    // area, the versions and the entries as they were.
    if (!isFilledObject(serverVersions) || !isFilledObject(serverEntities)) return false;
    entity.isp = toNumberWithKey(file, "isp").toInt();
    entity.area = toNumberWithKey(file, "area").toInt();
    // Versions are merged without clearing: on a new entity, a file holding only {"18": 5} sets 18
    // to 5 and leaves the constructor's other five ids at 0.
    for (const auto& [id, version] : serverVersions.dictionary()) {
        entity.dicSerVer.set(id, toNumberWithKey(serverVersions, id));
    }
    // Unlike the versions, the entries are replaced as a whole, so a service absent from the file
    // is gone afterwards.
    entity.dicSerEntity.clear();
    for (const auto& [id, service] : serverEntities.dictionary()) {
        if (!service.isDictionary()) continue;
        entity.dicSerEntity[id] = std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(service));
    }
    return true;
}
