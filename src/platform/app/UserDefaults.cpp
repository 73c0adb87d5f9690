/*
 * Keeps settings in memory and writes them to a property list after each change, with registered
 * defaults answering for keys that have no stored value. Values that a property list cannot hold
 * are turned away before they reach memory. The global store is also fed by a follower of the
 * desktop's colour scheme, which writes from its own thread, so access to the two layers goes
 * through the mutex.
 */
#include "platform/app/UserDefaults.h"

#include "platform/app/DesktopColorScheme.h"
#include "platform/files/ApplicationHome.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/PropertyListFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

UserDefaults& UserDefaults::standard() {
    static auto* const defaults = new UserDefaults(applicationHome() / "Preferences" / "defaults.plist");
    return *defaults;
}

UserDefaults& UserDefaults::globalDomain() {
    static auto* const defaults = new UserDefaults(applicationHome() / "Preferences" / "global.plist");
    // Built after the store it refers to. At exit the follower is destroyed and its thread joined,
    // while the store is never deleted, so a late change still finds it alive.
    static const DesktopColorScheme follower(*defaults);
    return *defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    const auto data = readWholeFile(file_);
    // A file that cannot be read, such as one not yet created, means starting with no stored
    // values.
    if (!data) return;
    const auto stored = plist::parse(*data);
    if (stored && stored->isDictionary()) {
        values_ = stored->dictionary();
        return;
    }
    // Set aside before the first change writes the file anew.
    const std::string why = stored ? "its top level is not a dictionary" : "not a property list";
    std::fprintf(stderr, "defaults: %s\n", keepUnreadableFile(file_, why).c_str());
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = values_.find(key)) return *v;
    if (const Value* v = registered_.find(key)) return *v;
    return {};
}

bool UserDefaults::setObject(std::string key, Value value) {
    // Handled before the lock is taken, since removeObjectForKey locks the same mutex.
    if (value.isAbsent()) return removeObjectForKey(key);
    if (!plist::canHold(value)) {
        // Kept in memory, it would make every later save of the file fail.
        std::fprintf(stderr, "defaults: \"%s\" refused: %s cannot be stored in a property list\n", key.c_str(),
                     value.description().c_str());
        return false;
    }
    std::lock_guard lock(mutex_);
    values_.set(std::move(key), std::move(value));
    // If the write fails the result is false, but the new value stays in memory and is what
    // objectForKey returns.
    return save();
}

bool UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Once the stored value is gone, a registered default shows through again: registered 5,
    // stored 7, then removed reads as 5.
    if (!values_.erase(key)) return true;
    return save();
}

void UserDefaults::registerDefaults(const Value& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults.dictionary()) registered_.set(key, value);
}

// Called with the lock held. A failed write is tried again at the next change.
bool UserDefaults::save() const {
    if (plist::writeFile(file_, Value(values_))) return true;
    std::fprintf(stderr, "defaults: cannot write %s: %s\n", file_.c_str(), std::strerror(errno));
    return false;
}

}  // namespace plat
