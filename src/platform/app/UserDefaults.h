#pragma once

#include "platform/value/Value.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

/// Small system-level settings kept in a property-list file. Registered
/// defaults answer for keys that were never set and are never written.
/// Every change is written through at once (whole file, atomically).
/// Thread-safe.
class UserDefaults {
public:
    /// The application's own store: "Preferences/defaults.plist" under the
    /// application folder, as it is when first asked for.
    static UserDefaults& standard();
    /// The system-wide settings every application reads, such as the
    /// appearance: "Preferences/global.plist" under the application folder,
    /// following the desktop's colour scheme where it has one.
    static UserDefaults& globalDomain();

    /// Loads the file; a damaged one is set aside (`keepUnreadableFile`) with
    /// a line on stderr, and the store starts empty.
    explicit UserDefaults(std::filesystem::path file);

    Value objectForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const { return objectForKey(key).toBool(); }
    std::int64_t integerForKey(std::string_view key) const { return objectForKey(key).toInt(); }
    double doubleForKey(std::string_view key) const { return objectForKey(key).toDouble(); }
    std::string stringForKey(std::string_view key) const { return objectForKey(key).toString(); }

    /// An absent value removes the key. A value that a property list cannot
    /// hold (null, a native object) is refused with a line on stderr, and
    /// the key keeps its earlier value. False when refused or when the file
    /// could not be written; a written-through value is kept in memory
    /// either way, and the next change writes the file again.
    bool setObject(std::string key, Value value);
    bool removeObjectForKey(std::string_view key);
    /// Values answered for keys that were never set.
    void registerDefaults(const Value& defaults);

    const std::filesystem::path& file() const { return file_; }

private:
    bool save() const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    Dictionary values_;
    Dictionary registered_;
};

}  // namespace plat
