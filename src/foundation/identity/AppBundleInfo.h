#pragma once

#include <string_view>

/// The values the application's bundle declares about itself, in one place.
struct AppBundleInfo {
    /// "CFBundleIdentifier": names the application to the system (extended
    /// attributes, cache folder, relaunch).
    std::string_view identifier;
    /// "CFBundleName".
    std::string_view name;
    /// "CFBundleShortVersionString": the version users and the service see.
    std::string_view shortVersionString;
    /// "CFBundleVersion": the build.
    std::string_view version;

    /// The running application's bundle.
    static const AppBundleInfo& main();
};
