/*
 * Reads an enciphered resource, deciphers it and splits the text into a table that is looked up by
 * position; shared() does this once, at its first call.
 */
#include "foundation/config/ZQCommonStringManager.h"

#include "foundation/crypto/AesCipher.h"
#include "foundation/identity/BuiltInKeys.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/text/Utf16.h"

#include <string_view>

ZQCommonStringManager& ZQCommonStringManager::shared() {
    static ZQCommonStringManager shared;
    return shared;
}

std::vector<std::string> ZQCommonStringManager::deCompressCommonString() {
    const auto path = plat::pathForResource("zqCommonSss", "zq");
    const auto content = path ? plat::readWholeFile(*path) : std::nullopt;
    if (!content) return {};
    const auto plain = AESDecryptWithKey({reinterpret_cast<const std::uint8_t*>(content->data()), content->size()},
                                         BuiltInKeys::commonStringsKey(), BuiltInKeys::commonStringsIV());
    if (!plain || plain->empty()) return {};
    // rest only views the bytes of plain, so each piece is copied into its own string before plain
    // goes.
    std::string_view rest(reinterpret_cast<const char*>(plain->data()), plain->size());
    if (!plat::isValidUtf8(rest)) return {};
    std::vector<std::string> strings;
    // Empty pieces are kept, which holds the later positions in place: "a||||b" gives "a", "" and
    // "b".
    for (auto separator = rest.find("||"); separator != std::string_view::npos; separator = rest.find("||")) {
        strings.emplace_back(rest.substr(0, separator));
        rest.remove_prefix(separator + 2);
    }
    strings.emplace_back(rest);
    return strings;
}

std::string ZQCommonStringManager::zqCommonTypeString(std::size_t index) const {
    return index < strings_.size() ? strings_[index] : std::string();
}
