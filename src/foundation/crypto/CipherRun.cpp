#include "foundation/crypto/CipherRun.h"

#include "foundation/crypto/OpenSslHandles.h"

#include <openssl/crypto.h>

#include <climits>

namespace {

// The dispatch workers are detached, not joined, at exit. Were OpenSSL to
// tear itself down at exit, it would delete its per-thread key first, and a
// worker ending afterwards would lose its error state instead of freeing it
// (and one still inside a cipher call would use freed tables). So OpenSSL is
// started before main, without its exit handler; the system reclaims it.
[[maybe_unused]] const bool openSslStarted = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

std::optional<plat::Bytes> runCipher(const EVP_CIPHER* cipher, bool encrypt, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t> iv, std::span<const std::uint8_t> input) {
    if (!cipher || key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) ||
        iv.size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)) || input.size() > INT_MAX - 64) {
        return std::nullopt;
    }
    const EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex2(context.get(), cipher, key.data(), iv.empty() ? nullptr : iv.data(),
                                       encrypt ? 1 : 0, nullptr) <= 0) {
        return std::nullopt;
    }
    plat::Bytes output(input.size() + static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher)));
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) <= 0) {
        return std::nullopt;
    }
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) <= 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}
