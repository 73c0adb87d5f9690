// The reading of the switch service's reply, apart from the request so
// that it can be fuzzed alone.
#include "service/statistics/ApmConfigProtocol.h"

#include "foundation/TypeConversion.h"
#include "platform/value/Json.h"

void ApmConfigProtocol::readApmConfigReply(bool usable, const plat::Bytes& data, const Completion& completion) {
    if (!usable) return completion(false, std::nullopt);
    const std::optional<plat::Value> reply = plat::json::parse(std::string(data.begin(), data.end()));
    if (!reply || !reply->isDictionary()) return completion(false, std::nullopt);
    const plat::Value& status = (*reply)["status"];
    const plat::Value& types = (*reply)["data"];
    if (status.isAbsent() || asInteger(status) == 0 || asInteger((*reply)["error_code"]) != 0 || !types.isArray()) {
        return completion(false, std::nullopt);
    }
    std::vector<std::int64_t> list;
    for (const plat::Value& type : types.array()) list.push_back(asInteger(type));
    completion(true, list);
}
