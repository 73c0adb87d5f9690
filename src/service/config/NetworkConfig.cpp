#include "service/config/NetworkConfig.h"

#include "foundation/config/ZQConfigEntity.h"

NetworkConfig& NetworkConfig::shareInstance() {
    static NetworkConfig shared;
    return shared;
}

std::optional<std::string> NetworkConfig::urlByKey(std::string_view key) const {
    return ZQConfigEntity::instance().urlOfKey(key);
}

std::optional<std::vector<std::string>> NetworkConfig::urlsByKey(std::string_view key) const {
    return ZQConfigEntity::instance().urlsOfKey(key);
}
