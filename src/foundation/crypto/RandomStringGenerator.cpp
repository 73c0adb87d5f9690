#include "foundation/crypto/RandomStringGenerator.h"

#include "foundation/crypto/OpenSslProviders.h"

#include <openssl/rand.h>

#include <array>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The largest multiple of the alphabet's size that a byte can hold; bytes at
// or above it are dropped so that no character is favoured.
constexpr unsigned kAcceptBelow = 256 / kAlphabet.size() * kAlphabet.size();

}  // namespace

std::string RandomStringGenerator::generateString(std::uint64_t seed, std::size_t len) {
    std::string text;
    text.reserve(len);
    std::uint64_t d = seed;
    for (std::size_t k = 0; k < len; ++k) {
        d %= kAlphabet.size();
        text += kAlphabet[d];
        d = d * seed + k;
    }
    return text;
}

std::optional<std::string> RandomStringGenerator::generateSecureString(std::size_t len) {
    std::string text;
    text.reserve(len);
    std::array<unsigned char, 64> random;
    while (text.size() < len) {
        if (RAND_bytes_ex(OpenSslProviders::shared().context(), random.data(), random.size(), 0) != 1) {
            return std::nullopt;
        }
        for (const unsigned char byte : random) {
            if (byte >= kAcceptBelow || text.size() == len) continue;
            text += kAlphabet[byte % kAlphabet.size()];
        }
    }
    return text;
}
