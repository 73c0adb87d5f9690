#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// AES-CBC with PKCS#7 padding of the plain text's UTF-8 bytes, as the
/// lower-case hexadecimal text of the cipher bytes. The key text's UTF-8
/// bytes choose the variant (16 bytes AES-128, 32 bytes AES-256); any other
/// key length, or an initialisation vector other than 16 bytes, gives
/// nothing.
/// Thread contract: no state; any thread.
std::optional<std::string> AES256WithEncryptStr(std::string_view plainText, std::string_view key, std::string_view iv);

/// AES-CBC decryption with PKCS#7 padding. The key's UTF-8 bytes choose the
/// variant (16, 24 or 32 bytes: AES-128, -192 or -256). Nothing for any
/// other key length, an initialisation vector other than 16 bytes, or data
/// that does not decipher (wrong key, damaged or cut data).
/// Thread contract: no state; any thread.
std::optional<plat::Bytes> AESDecryptWithKey(std::span<const std::uint8_t> data, std::string_view key,
                                             std::string_view iv);

/// AES-CBC encryption with PKCS#7 padding, the cipher bytes as they are. The
/// key's UTF-8 bytes choose the variant (16, 24 or 32 bytes); nothing for any
/// other key length or an initialisation vector other than 16 bytes.
/// Thread contract: no state; any thread.
std::optional<plat::Bytes> AESEncryptWithKey(std::span<const std::uint8_t> data, std::string_view key,
                                             std::string_view iv);
