/*
 * Stores a JSON object as a DES-enciphered file and reads it back. Writing serialises the value,
 * enciphers the text and replaces the file atomically; reading runs the same steps backwards and
 * accepts nothing but an object at the top level. When a file's content is refused, the reader
 * works out the reason, has the file set aside and logs the outcome.
 */
#include "foundation/crypto/EncipheredJson.h"

#include "foundation/LogHelper.h"
#include "foundation/crypto/DesCipher.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/Json.h"

namespace {

// Why the deciphered bytes are no JSON object; empty when they are one.
std::string whyNotObject(const std::optional<plat::Bytes>& plain) {
    if (!plain) return "it does not decipher with the application key";
    const std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
    if (std::string why = plat::json::whyNotJson(text); !why.empty()) return why;
    // Parsing is dereferenced unchecked because an empty reason from whyNotJson means the text is
    // JSON.
    return plat::json::parse(text)->isDictionary() ? std::string() : "its JSON is not an object";
}

}  // namespace

plat::Value decryptJsonDictionary(std::span<const std::uint8_t> data, std::string_view key) {
    const auto plain = DESDecrypt(data, key);
    if (!plain) return {};
    const auto parsed =
        plat::json::parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!parsed || !parsed->isDictionary()) return {};
    return plat::Value::mutableDictionary(parsed->dictionary());
}

std::optional<plat::Bytes> encryptJson(const plat::Value& value, std::string_view key) {
    const std::string text = plat::json::serialize(value, true);
    return DESEncrypt({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, key);
}

plat::Value readEncipheredJsonFile(const std::filesystem::path& path, std::string_view key) {
    const auto content = plat::readWholeFile(path);
    // Returning here keeps a missing file from being logged or set aside as damaged.
    if (!content) return {};
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
    plat::Value dictionary = decryptJsonDictionary(data, key);
    if (dictionary.isAbsent()) {
        // The data is deciphered a second time only on this failure path, to tell a failed
        // decipherment from bad JSON.
        PLIMO_LOG_ERROR("EncipheredJson", "%s",
                        plat::keepUnreadableFile(path, whyNotObject(DESDecrypt(data, key))).c_str());
    }
    return dictionary;
}

bool writeEncipheredJsonFile(const std::filesystem::path& path, const plat::Value& value, std::string_view key) {
    const auto cipher = encryptJson(value, key);
    // When enciphering fails, the && stops before the write, so an existing file stays untouched.
    return cipher && plat::writeFileAtomically(
                         path, std::string_view(reinterpret_cast<const char*>(cipher->data()), cipher->size()), 0600);
}
