#pragma once

#include "foundation/config/ZQConfigEntity.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "platform/value/Value.h"

#include <zlib.h>

#include <string>

namespace test {

/// A profile as the configuration service packs it: zlib, Base64, and the
/// four quarters laid out so that joining quarters 2, 0, 3, 1 restores it
/// (left in order when `shuffled` is false).
inline std::string packedProfileText(const plat::Bytes& plain, bool shuffled = true) {
    uLongf length = compressBound(static_cast<uLong>(plain.size()));
    plat::Bytes packed(length);
    compress2(packed.data(), &length, plain.data(), static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION);
    packed.resize(length);
    const std::string text = plat::base64Encode(packed);
    if (!shuffled) return text;
    const std::size_t quarter = text.size() / 4;
    const auto part = [&](std::size_t i) { return text.substr(i * quarter, quarter); };
    return part(1) + part(3) + part(0) + part(2);
}

inline std::string packedProfileText(const plat::Value& profile) {
    const std::string json = plat::json::serialize(profile);
    return packedProfileText(plat::Bytes(json.begin(), json.end()));
}

/// The server configuration's downloaded layer for the scope of a test.
class ScopedServerConfig {
public:
    explicit ScopedServerConfig(plat::Dictionary values) {
        ZQConfigEntity::shared().setDownloadConfig(std::move(values));
    }
    ~ScopedServerConfig() { ZQConfigEntity::shared().setDownloadConfig({}); }
    ScopedServerConfig(const ScopedServerConfig&) = delete;
    ScopedServerConfig& operator=(const ScopedServerConfig&) = delete;
};

}  // namespace test
