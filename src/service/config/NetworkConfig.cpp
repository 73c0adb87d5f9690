/*
 * Answers address lookups by handing the key to the shared ZQConfigEntity and returning its result
 * as it is, keeping no state.
 */
#include "service/config/NetworkConfig.h"

#include "foundation/config/ZQConfigEntity.h"

NetworkConfig& NetworkConfig::shared() {
    static NetworkConfig shared;
    return shared;
}

std::optional<std::string> NetworkConfig::urlByKey(std::string_view key) const {
    return ZQConfigEntity::shared().urlOfKey(key);
}

std::optional<std::vector<std::string>> NetworkConfig::urlsByKey(std::string_view key) const {
    return ZQConfigEntity::shared().urlsOfKey(key);
}
