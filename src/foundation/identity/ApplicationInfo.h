#pragma once

#include "platform/system/SystemInfo.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

/// Who the application is to the service: ids, key, version, channel,
/// machine, system, and the signatures built from them.
///
/// Thread contract: any thread. Only machineID() and isSandboxed() keep a
/// value, computed once per process on first use (thread-safely); everything
/// else is read on each call.
class ApplicationInfo {
public:
    static std::int64_t appID() { return 1155; }
    /// The 32-character application key: the value of the environment
    /// variable "PLIMO_APP_KEY" when set and not empty, else the built-in
    /// one. A secret shared with the service: never log or show it.
    static std::string appKey();

    /// The bundle's short version text, e.g. "2.4.5".
    static std::string appVersionString();
    /// The short version with its dots removed, read as a number.
    static std::int64_t appVersion() { return versionNumberOf(appVersionString()); }
    static std::string appVersionNoDotString() { return std::to_string(appVersion()); }
    static std::int64_t appChannelID() { return channelIDOf(appVersion()); }

    /// A version text's pieces joined without padding: "2.10.1" gives 2101.
    static std::int64_t versionNumberOf(std::string_view versionString);
    /// 1009 for an odd version number, 1016 for an even one.
    static std::int64_t channelIDOf(std::int64_t versionNumber) { return versionNumber % 2 != 0 ? 1009 : 1016; }

    /// 32 lower-case hexadecimal digits that stay the same on this machine
    /// (see appSpecificMachineID()).
    static std::string machineID();

    static plat::SystemVersion systemVersion() { return plat::SystemInfo::operatingSystemVersion(); }
    /// "major.minor.patch".
    static std::string systemVersionDotString();
    /// "Mac_major_minor_patch": the form the service knows systems by.
    static std::string systemName();
    /// Major at least 10 and minor at least 11.
    static bool systemVersionGreater10();
    static bool systemVersionEqual10_13();
    static std::optional<std::string> model() { return plat::SystemInfo::hardwareModel(); }

    /// Whether the environment holds "APP_SANDBOX_CONTAINER_ID".
    static bool isSandboxed();

    /// The service's RSA public key (1024-bit modulus) as PEM text: the text
    /// of the file named by the environment variable "PLIMO_PUBLIC_KEY_FILE"
    /// when it is set and the file can be read and is not empty, else the built-in key.
    static std::string publicKey();

    /// MD5 text of appID, appKey, appVersion and n written one after the other.
    static std::string getAppValidationKey(std::int64_t n);
    /// MD5 text of the descriptions of the values under `keys`, in order,
    /// each taken from `second` when it has the key, else from `first`; keys
    /// found in neither are skipped.
    static std::string calMD5KeyWithParam1(const plat::Value& first, const plat::Value& second,
                                           std::span<const std::string> keys);
};
