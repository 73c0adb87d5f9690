#include "foundation/crypto/CipherRun.h"

#include "foundation/crypto/OpenSslHandles.h"

#include <climits>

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
