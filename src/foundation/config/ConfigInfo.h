#pragma once

#include "platform/value/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

/// The user's settings: named sections of key/value pairs stored in
/// "config.plist", over a dictionary of built-in defaults. Lookups answer the
/// stored value first and the default second; only stored values are ever
/// written to the file.
///
/// Not synchronised: the state hub owns the one instance and uses it on the
/// main thread, handing `save` to a worker while it waits.
class ConfigInfo {
public:
    /// Keeps a copy of the defaults and loads every dictionary-valued section
    /// of the file. A missing file loads as no stored values; so does a
    /// damaged one, which is logged and set aside (`plat::keepUnreadableFile`).
    /// A file that holds a section of the defaults as another kind of value
    /// is logged and set aside too; its other sections still load.
    ConfigInfo(const std::filesystem::path& file, const plat::Value& defaults);

    /// Writes the stored sections as an XML property list, atomically. False
    /// when the file could not be written; the old file then stays as it was.
    bool save(const std::filesystem::path& file) const;

    /// With a key: the stored value, else the default. Without: the default
    /// section with the stored entries laid over it, or nothing when the
    /// section has no defaults.
    plat::Value getValue(std::string_view section, std::optional<std::string_view> key) const;

    /// Whether the file or a later change set the key (defaults do not count).
    bool hasStoredValue(std::string_view section, std::string_view key) const;

    /// With a key: sets that entry of the stored section. Without: replaces
    /// the whole stored section. A value that a property list cannot hold
    /// (null, absent, a native object, anywhere inside) is refused with a log
    /// record naming the key, and the store keeps its earlier value.
    bool setValue(std::string_view section, std::optional<std::string_view> key, plat::Value value);

private:
    plat::Dictionary configs_;
    const plat::Dictionary defaultConfigs_;
};
