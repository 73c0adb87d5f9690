#pragma once

#include <optional>
#include <string>
#include <string_view>

/// AES-CBC with PKCS#7 padding of the plain text's UTF-8 bytes, as the
/// lower-case hexadecimal text of the cipher bytes. The key text's UTF-8
/// bytes choose the variant (16 bytes AES-128, 32 bytes AES-256); any other
/// key length, or an initialisation vector other than 16 bytes, gives
/// nothing.
/// Thread contract: no state; any thread.
std::optional<std::string> AES256WithEncryptStr(std::string_view plainText, std::string_view key, std::string_view iv);
