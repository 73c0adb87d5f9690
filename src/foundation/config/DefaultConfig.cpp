/*
 * Builds the settings dictionary section by section from literals and a hot-key table. Two inputs
 * make the result vary: the Base section of the settings file, read once and kept for the life of
 * the process, and a GUID generated afresh for each Base section built. The local and global
 * hot-key sections come from the same table, so a new row adds an entry to both.
 */
#include "foundation/config/DefaultConfig.h"

#include "foundation/LogHelper.h"
#include "platform/files/PropertyListFile.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <random>

namespace {

// The eight hot-key actions, with their key codes and local modifiers.
struct HotKeyDefault {
    // Appended to LocalHotKey or GlobalHotKey to form the settings key, so renaming one orphans
    // what users have stored under it.
    const char* action;
    int keyCode;
    // 0 leaves the key bare; 4352 is 4096 + 256, control with command. The global section ignores
    // this field and uses kGlobalModifiers.
    int localModifiers;
};
constexpr std::array<HotKeyDefault, 8> kHotKeys = {{
    {"Play", 49, 0},
    {"Pre", 123, 256},
    {"Next", 124, 256},
    {"UpVolume", 126, 256},
    {"DownVolume", 125, 256},
    {"Like", 37, 256},
    {"OpenLyric", 15, 256},
    {"WindowMode", 46, 4352},
}};
constexpr int kGlobalModifiers = 6144;  // control + option

plat::Value hotKey(int keyCode, int modifiers) { return plat::Value(plat::Array{keyCode, modifiers}); }

// The "Base" section stored in the settings file, read at the first call.
const plat::Value& storedBaseSnapshot(const std::filesystem::path& configFile) {
    // The path of the first call decides for the process: later calls ignore theirs, and a file
    // that could not be read then leaves the snapshot absent for good.
    static std::once_flag once;
    static plat::Value snapshot;
    std::call_once(once, [&] {
        if (const auto stored = plat::plist::readFile(configFile)) snapshot = (*stored)["Base"];
    });
    return snapshot;
}

}  // namespace

plat::Value DefaultConfig::defaultConfig(const std::filesystem::path& configFile) {
    PLIMO_LOG_INFO("StartupCrashMark", "mark");
    plat::Value config{
        {"Base", _innerBaseDefaultConfig(configFile)},
        {"Download", _innerDownloadDefaultConfig()},
        {"Mv", _innerMvDefaultConfig()},
        {"DesktopView", _innerDesktopDefaultConfig()},
        {"PortraitView", _innerPortraitDefaultConfig()},
        {"MainForm", _innerMainFormDefaultConfig()},
        {"FullView", _innerFullViewDefaultConfig()},
        {"MiniView", _innerMiniViewDefaultConfig()},
        {"LocalHotKey", innerLocalHotKeyConfig()},
        {"GlobalHotKey", innerGlobalHotKeyConfig()},
        {"Lyric", innerLyricConfig()},
    };
    PLIMO_LOG_INFO("StartupCrashMark", "mark");
    return config;
}

plat::Value DefaultConfig::_innerBaseDefaultConfig(const std::filesystem::path& configFile) {
    plat::Value base{
        {"StatusBarStatus", false}, {"ShowStatusBar", true}, {"SystemNotify", 1},       {"PlayOpening", 1},
        {"PlayVolume", 1.0},        {"PlayMode", 0},         {"Guid", _innerGenGuid()}, {"BasePreventSleep", 1},
    };
    // Stored entries win over the literals, so a stored Guid replaces the one just generated.
    // While none is stored, two calls give two different Guids.
    for (const auto& [key, value] : storedBaseSnapshot(configFile).dictionary()) base.set(key, value);
    return base;
}

plat::Value DefaultConfig::_innerDownloadDefaultConfig() {
    return plat::Value{{"PriorityListen", 0}, {"PriorityDown", 0}, {"AutoCache", 1}, {"CacheSize", 1024}};
}

plat::Value DefaultConfig::_innerMvDefaultConfig() { return plat::Value{{"PriorityPlayMv", 0}}; }

// When these defaults back a ConfigInfo, an empty section still matters: its keyless getValue
// answers nothing for a section missing from the defaults, even if entries are stored.
plat::Value DefaultConfig::_innerDesktopDefaultConfig() { return plat::Value(plat::Dictionary{}); }

plat::Value DefaultConfig::_innerPortraitDefaultConfig() {
    return plat::Value{{"PortraitLyricType", 1}, {"PortraitBackgroundType", 1}};
}

plat::Value DefaultConfig::_innerMainFormDefaultConfig() { return plat::Value(plat::Dictionary{}); }

plat::Value DefaultConfig::_innerFullViewDefaultConfig() { return plat::Value(plat::Dictionary{}); }

plat::Value DefaultConfig::_innerMiniViewDefaultConfig() { return plat::Value{{"MiniViewShowList", false}}; }

plat::Value DefaultConfig::innerLocalHotKeyConfig() {
    plat::Value section(plat::Dictionary{});
    for (const auto& key : kHotKeys) {
        section.set(std::string("LocalHotKey") + key.action, hotKey(key.keyCode, key.localModifiers));
    }
    return section;
}

plat::Value DefaultConfig::innerGlobalHotKeyConfig() {
    plat::Value section(plat::Dictionary{});
    for (const auto& key : kHotKeys) {
        section.set(std::string("GlobalHotKey") + key.action, hotKey(key.keyCode, kGlobalModifiers));
    }
    // A boolean among the pairs, so code that walks this section cannot take each value for a
    // two-element array.
    section.set("UseGlobalHotKey", true);
    return section;
}

plat::Value DefaultConfig::innerLyricConfig() {
    return plat::Value{{"color", "4cf0ff"}, {"fontSize", 16}, {"fontFamily", "苹方-简"}};
}

std::string DefaultConfig::_innerGenGuid() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    // Example: 0xB7 becomes 0x47 here, and 0xFF in byte 8 becomes 0xBF, so the third group starts
    // with 4 and the fourth with 8, 9, A or B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
    // 32 digits, 4 dashes and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}
