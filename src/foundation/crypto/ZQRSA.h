#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// RSA encryption with a service's public key. Every failure (a key text that
/// is not an RSA "PUBLIC KEY" block, content too long for the key, a failed
/// encryption) gives the empty text.
///
/// Thread contract: no state; any thread, each call reads its own key.
class ZQRSA {
public:
    /// PKCS#1 v1.5 encryption of the text's UTF-8 bytes, which may be at most
    /// the key's size less 11 bytes. With `toHex` the upper-case hexadecimal
    /// text of the cipher bytes, otherwise their Base64 text on one line.
    static std::string rsaPublicKey(std::string_view keyText, std::string_view content, bool toHex);
    /// Raw RSA of the content zero-filled at its end to the key's size; the
    /// content may be at most that size. Output as for rsaPublicKey().
    static std::string rsaPublickeyWithNopadding(std::string_view keyText, std::string_view content, bool toHex);
    /// The number of bytes of the text's UTF-8 form.
    static std::size_t stringByteLength(std::string_view text) { return text.size(); }
};
