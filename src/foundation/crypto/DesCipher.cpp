/*
 * Encrypts and decrypts whole buffers with DES through one helper that builds the key, fetches the
 * cipher from the shared context and calls runCipher.
 */
#include "foundation/crypto/DesCipher.h"

#include "foundation/crypto/CipherRun.h"
#include "foundation/crypto/OpenSslProviders.h"

#include <algorithm>
#include <array>

namespace {

std::optional<plat::Bytes> runDes(bool encrypt, std::span<const std::uint8_t> data, std::string_view keyText) {
    std::array<std::uint8_t, 8> key{};
    // The key "abc" becomes those three bytes and five zeros. The empty IV passed below fits
    // because ECB uses none.
    std::copy_n(keyText.begin(), std::min(keyText.size(), key.size()), key.begin());
    const EvpCipherPtr cipher(EVP_CIPHER_fetch(OpenSslProviders::shared().context(), "DES-ECB", nullptr));
    return runCipher(cipher.get(), encrypt, key, {}, data);
}

}  // namespace

std::optional<plat::Bytes> DESEncrypt(std::span<const std::uint8_t> data, std::string_view key) {
    return runDes(true, data, key);
}

std::optional<plat::Bytes> DESDecrypt(std::span<const std::uint8_t> data, std::string_view key) {
    return runDes(false, data, key);
}
