#include "foundation/crypto/EncipheredJson.h"

#include "foundation/crypto/DesCipher.h"
#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"

plat::Value decryptJsonDictionary(std::span<const std::uint8_t> data, std::string_view key) {
    const auto plain = DESDecrypt(data, key);
    if (!plain) return {};
    const auto parsed =
        plat::json::parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!parsed || !parsed->isDictionary()) return {};
    return plat::Value::mutableDictionary(parsed->dictionary());
}

std::optional<plat::Bytes> encryptJson(const plat::Value& value, std::string_view key) {
    const std::string text = plat::json::serialize(value, true);
    return DESEncrypt({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, key);
}

plat::Value readEncipheredJsonFile(const std::filesystem::path& path, std::string_view key) {
    const auto content = plat::readWholeFile(path);
    if (!content) return {};
    return decryptJsonDictionary({reinterpret_cast<const std::uint8_t*>(content->data()), content->size()}, key);
}

bool writeEncipheredJsonFile(const std::filesystem::path& path, const plat::Value& value, std::string_view key) {
    const auto cipher = encryptJson(value, key);
    return cipher && plat::writeFileAtomically(
                         path, std::string_view(reinterpret_cast<const char*>(cipher->data()), cipher->size()), 0600);
}
