/*
 * Encrypts and decrypts with AES in CBC mode. The two encrypting entries and the decrypting one go
 * through one helper, which lets the key's byte length pick the cipher, fetches it from the shared
 * OpenSSL context and hands the work to runCipher. No state is kept between calls, and a refusal
 * at any stage comes back as an empty optional.
 */
#include "foundation/crypto/AesCipher.h"

#include "foundation/crypto/CipherRun.h"
#include "foundation/crypto/HexText.h"
#include "foundation/crypto/OpenSslProviders.h"

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const char* cbcCipherName(std::size_t keySize) {
    switch (keySize) {
        case 16: return "AES-128-CBC";
        case 24: return "AES-192-CBC";
        case 32: return "AES-256-CBC";
        default: return nullptr;
    }
}

std::optional<plat::Bytes> runCbc(bool encrypt, std::span<const std::uint8_t> input, std::string_view key,
                                  std::string_view iv) {
    const char* name = cbcCipherName(key.size());
    // Refused here, before a cipher is fetched for a key length that has none.
    if (!name || iv.size() != 16) return std::nullopt;
    const EvpCipherPtr cipher(EVP_CIPHER_fetch(OpenSslProviders::shared().context(), name, nullptr));
    return runCipher(cipher.get(), encrypt, bytesOf(key), bytesOf(iv), input);
}

}  // namespace

std::optional<std::string> AES256WithEncryptStr(std::string_view plainText, std::string_view key, std::string_view iv) {
    // The shared helper would take 24 bytes as AES-192, but this entry accepts only 16 and 32.
    if (key.size() == 24) return std::nullopt;
    const auto output = runCbc(true, bytesOf(plainText), key, iv);
    if (!output) return std::nullopt;
    // Padding always adds 1 to 16 bytes, so 16 bytes of text become 32 cipher bytes and 64 digits.
    return lowerHex(*output);
}

std::optional<plat::Bytes> AESDecryptWithKey(std::span<const std::uint8_t> data, std::string_view key,
                                             std::string_view iv) {
    return runCbc(false, data, key, iv);
}

std::optional<plat::Bytes> AESEncryptWithKey(std::span<const std::uint8_t> data, std::string_view key,
                                             std::string_view iv) {
    return runCbc(true, data, key, iv);
}
