/*
 * Answers identity questions from the bundle, the environment, the built-in keys and the operating
 * system, and derives MD5 signatures. The version text feeds several values: without its dots it
 * becomes a number, which enters the validation key. The signatures join their parts without
 * separators, so the order and exact text of the parts decide the result.
 */
#include "foundation/identity/ApplicationInfo.h"

#include "foundation/crypto/Md5.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/identity/BuiltInKeys.h"
#include "foundation/identity/MachineID.h"
#include "platform/files/AtomicFile.h"
#include "platform/text/TextNumber.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::string_view kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDUkbXJYzzk5GVIAdksxHfhUtkX\n"
    "CirumZZp4mf3hBLuCH/V0hRxAPjV+icn2Kx2toTHD9xq+HRSihlZNafyMlvrqI/c\n"
    "GZTCX3LMYCaPOZkSSwz4Go5JWf+IMHp7rDLQJ+7hTHS8Xg8ZymK0U+uHYAVkmydA\n"
    "xJVqIop4f+uBaRoj0QIDAQAB\n"
    "-----END PUBLIC KEY-----";

}  // namespace

std::string ApplicationInfo::appKey() { return BuiltInKeys::appKey(); }

std::string ApplicationInfo::appVersionString() { return std::string(AppBundleInfo::main().shortVersionString); }

std::int64_t ApplicationInfo::versionNumberOf(std::string_view versionString) {
    std::string digits(versionString);
    std::erase(digits, '.');
    return plat::longLongValueOf(digits);
}

// The first call fixes the id for the life of the process, including the fallback if the system id
// was missing at that moment.
std::string ApplicationInfo::machineID() {
    static const std::string id = appSpecificMachineID(plat::SystemInfo::machineId());
    return id;
}

std::string ApplicationInfo::systemVersionDotString() {
    const plat::SystemVersion v = systemVersion();
    return std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." + std::to_string(v.patchVersion);
}

std::string ApplicationInfo::systemName() {
    const plat::SystemVersion v = systemVersion();
    return "Mac_" + std::to_string(v.majorVersion) + "_" + std::to_string(v.minorVersion) + "_" +
           std::to_string(v.patchVersion);
}

bool ApplicationInfo::systemVersionGreater10() {
    const plat::SystemVersion v = systemVersion();
    return v.majorVersion >= 10 && v.minorVersion >= 11;
}

bool ApplicationInfo::systemVersionEqual10_13() {
    const plat::SystemVersion v = systemVersion();
    return v.majorVersion == 10 && v.minorVersion == 13;
}

bool ApplicationInfo::isSandboxed() {
    static const bool sandboxed = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
    return sandboxed;
}

// Each call reads the file again and returns its text as it stands, line breaks included.
std::string ApplicationInfo::publicKey() {
    const char* file = std::getenv("PLIMO_PUBLIC_KEY_FILE");
    if (file && *file) {
        std::optional<std::string> text = plat::readWholeFile(file);
        // The explicit move is needed: `*text` is not the plain name of a local, so a bare return
        // would copy the string.
        if (text && !text->empty()) return std::move(*text);
    }
    return std::string(kPublicKey);
}

// With n = 7 and version "2.4.5" the hashed text is "1155", the key, "245", then "7".
std::string ApplicationInfo::getAppValidationKey(std::int64_t n) {
    return md5(std::to_string(appID()) + appKey() + std::to_string(appVersion()) + std::to_string(n));
}

std::string ApplicationInfo::calMD5KeyWithParam1(const plat::Value& first, const plat::Value& second,
                                                 std::span<const std::string> keys) {
    std::string text;
    for (const std::string& key : keys) {
        const plat::Value& fromSecond = second[key];
        // `second` overrides `first`: with a=1 and b=2 in `first`, b=3 in `second` and keys a, b,
        // c, the values joined are 1 and 3, as c is in neither.
        const plat::Value& value = fromSecond.isAbsent() ? first[key] : fromSecond;
        if (!value.isAbsent()) text += value.description();
    }
    return md5(text);
}
