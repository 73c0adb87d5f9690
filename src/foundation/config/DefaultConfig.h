#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <string>

/// The built-in defaults of the user's settings: eleven sections, with the
/// default hot-key tables. Hot keys are [virtual key code, modifier mask]
/// pairs in the original keyboard codes (command 256, shift 512, option 2048,
/// control 4096).
class DefaultConfig {
public:
    /// The sections "Base", "Download", "Mv", "DesktopView", "PortraitView",
    /// "MainForm", "FullView", "MiniView", "LocalHotKey", "GlobalHotKey" and
    /// "Lyric". The Base defaults carry the "Base" section stored in
    /// `configFile`, read once per process at the first call.
    static plat::Value defaultConfig(const std::filesystem::path& configFile);

    static plat::Value innerLocalHotKeyConfig();
    static plat::Value innerGlobalHotKeyConfig();
    static plat::Value innerLyricConfig();

    /// The version of the offline page package inside the application.
    static std::int64_t defaultPackageVersion() { return 1668592410; }
    /// The MD5 of that package file, lower-case hexadecimal; generated when
    /// the build packs the pages.
    static std::string defaultPackagehash();

private:
    /// A new UUID text: upper-case hexadecimal groups joined by "-".
    static std::string _innerGenGuid();
    static plat::Value _innerBaseDefaultConfig(const std::filesystem::path& configFile);
    static plat::Value _innerDownloadDefaultConfig();
    static plat::Value _innerMvDefaultConfig();
    static plat::Value _innerDesktopDefaultConfig();
    static plat::Value _innerPortraitDefaultConfig();
    static plat::Value _innerMainFormDefaultConfig();
    static plat::Value _innerFullViewDefaultConfig();
    static plat::Value _innerMiniViewDefaultConfig();
};
