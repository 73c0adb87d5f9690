// The decoding of the enciphered stores "User" and "config2": the input is
// taken once as the stored bytes themselves and once as a plain record that
// is enciphered first, so that the JSON and the typed readings behind the
// cipher are reached too. A record must come back the same after a save.
#include "foundation/config/ZQConfigEntity.h"
#include "foundation/crypto/DesCipher.h"
#include "foundation/crypto/EncipheredJson.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/user/UserManager.h"

#include <cstdint>
#include <span>

namespace {

constexpr std::string_view kKey = "fuzzAppKey-0123456789abcdefghijk";

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void decode(std::span<const std::uint8_t> stored) {
    const plat::Value record = decryptJsonDictionary(stored, kKey);
    if (!record.isDictionary()) return;

    UserManager user("/nonexistent/User");
    user.transformDictionary(record);
    const plat::Value saved = user.toDictionary();
    UserManager again("/nonexistent/User");
    again.transformDictionary(saved);
    Require(again.toDictionary() == saved);

    ZQConfigEntity config;
    config.setDownloadConfig(record.dictionary());
    for (const auto& [key, value] : record.dictionary()) {
        config.stringOfKey(key);
        config.urlsOfKey(key);
        config.boolOfKey(key);
    }
}

}  // namespace

// The folders are not part of this harness: the records are decoded in
// memory, and the user file is never written.
std::filesystem::path DirectoryManager::configDirectory() { return "/nonexistent"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    decode(input);
    if (const auto stored = DESEncrypt(input, kKey)) decode(*stored);
    return 0;
}
