#pragma once

#include <string>
#include <string_view>

/// The secrets the program carries: each is the value of its environment
/// variable when that is set and not empty, else the built-in value of
/// BuiltInKeys.cmake. Never log, show or store them in the clear.
/// Thread contract: no state; any thread (the environment is read at each call).
struct BuiltInKeys {
    /// "PLIMO_APP_KEY": the 32-character application key, shared with the service.
    static std::string appKey();
    /// "PLIMO_COMMON_STRINGS_KEY": the 24-character AES key of the
    /// common-strings resource.
    static std::string commonStringsKey();
    /// "PLIMO_COMMON_STRINGS_IV": its 16-character initialisation vector.
    static std::string commonStringsIV();
    /// "PLIMO_CONFIG_USER_KEY": the 32-character AES-256 key of the "user"
    /// field of the configuration request.
    static std::string configUserKey();
    /// "PLIMO_CONFIG_USER_IV": its 16-character initialisation vector.
    static std::string configUserIV();
};
