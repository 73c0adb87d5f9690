/*
 * Encrypts short content with an RSA public key given as PEM text and returns it as upper-case hex
 * or Base64. Both public methods share one routine and differ only in the padding mode. Any
 * failure gives an empty string.
 */
#include "foundation/crypto/ZQRSA.h"

#include "foundation/crypto/HexText.h"
#include "foundation/crypto/OpenSslProviders.h"
#include "platform/text/Base64.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <vector>

namespace {

EvpPkeyPtr readPublicKey(std::string_view keyText) {
    if (keyText.size() > INT_MAX) return nullptr;
    const BioPtr bio(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
    if (!bio) return nullptr;
    EvpPkeyPtr key(
        PEM_read_bio_PUBKEY_ex(bio.get(), nullptr, nullptr, nullptr, OpenSslProviders::shared().context(), nullptr));
    // The PEM reader also accepts other key types, such as EC, which must be turned away here.
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
    return key;
}

std::string encrypt(std::string_view keyText, std::string_view content, bool toHex, int padding) {
    const EvpPkeyPtr key = readPublicKey(keyText);
    if (!key) return {};
    const auto modulusSize = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));

    std::vector<std::uint8_t> input(content.begin(), content.end());
    if (padding == RSA_PKCS1_PADDING) {
        // PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key (256 bytes) accepts at
        // most 245 bytes of content.
        if (input.size() + 11 > modulusSize) return {};
    } else {
        if (input.size() > modulusSize) return {};
        // Without padding, the input must be exactly as long as the modulus, so zeros are appended
        // after the content.
        input.resize(modulusSize, 0);
    }

    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(OpenSslProviders::shared().context(), key.get(), nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) <= 0) {
        return {};
    }
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t outputSize = modulusSize;
    plat::Bytes output(outputSize);
    if (EVP_PKEY_encrypt(context.get(), output.data(), &outputSize, input.data(), input.size()) <= 0) return {};
    output.resize(outputSize);
    return toHex ? upperHex(output) : plat::base64Encode(output);
}

}  // namespace

std::string ZQRSA::rsaPublicKey(std::string_view keyText, std::string_view content, bool toHex) {
    return encrypt(keyText, content, toHex, RSA_PKCS1_PADDING);
}

std::string ZQRSA::rsaPublickeyWithNopadding(std::string_view keyText, std::string_view content, bool toHex) {
    return encrypt(keyText, content, toHex, RSA_NO_PADDING);
}
