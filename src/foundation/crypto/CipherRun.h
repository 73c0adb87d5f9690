#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <span>

#include <openssl/evp.h>

/// Runs a block cipher with PKCS#7 padding over the whole input in one go;
/// nothing when the cipher refuses the key or IV, or when a decryption finds
/// damaged padding.
std::optional<plat::Bytes> runCipher(const EVP_CIPHER* cipher, bool encrypt, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t> iv, std::span<const std::uint8_t> input);
