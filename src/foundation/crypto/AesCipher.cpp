#include "foundation/crypto/AesCipher.h"

#include "foundation/crypto/CipherRun.h"
#include "foundation/crypto/HexText.h"
#include "foundation/crypto/OpenSslProviders.h"

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::string> AES256WithEncryptStr(std::string_view plainText, std::string_view key, std::string_view iv) {
    const char* name = key.size() == 16 ? "AES-128-CBC" : key.size() == 32 ? "AES-256-CBC" : nullptr;
    if (!name || iv.size() != 16) return std::nullopt;
    const EvpCipherPtr cipher(EVP_CIPHER_fetch(OpenSslProviders::shared().context(), name, nullptr));
    const auto output = runCipher(cipher.get(), true, bytesOf(key), bytesOf(iv), bytesOf(plainText));
    if (!output) return std::nullopt;
    return lowerHex(*output);
}
