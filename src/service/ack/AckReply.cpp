/*
 * Checks a host-list server's reply and merges it into an entity. Both payload fields take the
 * same path: Base64 text, XOR with the random number as offset, JSON, then a loop over the array.
 * The merge goes by key, so services and host lists that the reply does not name keep their old
 * entries.
 */
#include "service/ack/AckReply.h"

#include "foundation/TypeConversion.h"
#include "foundation/guarded/GuardedArray.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "service/ack/AckEntity.h"
#include "service/ack/AckScramble.h"

#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr int kInvalid = AckEntity::kInvalidReply;

// The JSON of a scrambled payload field: nothing when the field is empty or
// absent; `invalid` when it does not decode to any bytes; absent when the
// bytes are not JSON.
struct Payload {
    bool present = false;
    bool invalid = false;
    plat::Value json;
};

Payload payloadOf(const plat::Value& reply, std::string_view key, std::int32_t randomNumber) {
    const std::string text = toStringWithKey(reply, key).toString();
    if (text.empty()) return {};
    std::optional<plat::Bytes> bytes = plat::base64Decode(text);
    if (!bytes || bytes->empty()) return {true, true, {}};
    // The number must be the one sent with the request. With 1030 the first byte is XORed with
    // table byte 1030 mod 1024 = 6; another offset yields other bytes, which most likely parse as
    // no JSON and come back as absent.
    ackScramble(*bytes, static_cast<std::uint32_t>(randomNumber));
    const std::string_view json(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return {true, false, plat::json::parse(json).value_or(plat::Value())};
}

}  // namespace

int applyAckReply(AckEntity& entity, const plat::Bytes& body, std::int32_t randomNumber) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const std::optional<plat::Value> reply = plat::json::parse(text);
    if (!reply || !reply->isDictionary() || toNumberWithKey(*reply, "status").toInt() != 1) return kInvalid;

    // Worked on a copy, so that an invalid reply leaves the entity untouched.
    AckEntity staged(entity);
    staged.isp = toNumberWithKey(*reply, "isp").toInt();
    staged.area = toNumberWithKey(*reply, "area").toInt();

    const Payload services = payloadOf(*reply, "data", randomNumber);
    if (services.invalid) return kInvalid;
    if (services.present && !services.json.isAbsent()) {
        if (!services.json.isArray()) return kInvalid;
        for (const plat::Value& element : services.json.array()) {
            if (!element.isDictionary()) continue;
            auto service = std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(element));
            if (service->serverId.empty()) continue;
            // Version and entry are set together, since the versions are what the next request
            // reports as held. A later element with the same id replaces both.
            staged.dicSerVer.set(service->serverId, service->configVer);
            staged.dicSerEntity[service->serverId] = std::move(service);
        }
    }

    const Payload hostLists = payloadOf(*reply, "url_host_map", randomNumber);
    // Returning here also discards the services staged above, so a reply counts as a whole or not
    // at all.
    if (hostLists.invalid) return kInvalid;
    if (hostLists.present && !hostLists.json.isAbsent()) {
        if (!hostLists.json.isArray()) return kInvalid;
        for (const plat::Value& element : hostLists.json.array()) {
            if (!element.isDictionary()) continue;
            auto list = std::make_shared<const AckHostListEntity>(AckHostListEntity::initWithHostData(element));
            if (list->hostKey.empty()) continue;
            staged.hostVersionDictionary.set(list->hostKey, list->version);
            staged.hostListEntityDictionary[list->hostKey] = std::move(list);
        }
    }

    entity = staged;
    return AckEntity::kSuccess;
}
