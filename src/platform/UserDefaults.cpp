/*
 * Keeps settings in memory in two layers, stored values over registered defaults, and writes the
 * stored layer to a property list after each change. One mutex guards both layers.
 */
#include "platform/UserDefaults.h"

#include "platform/ApplicationHome.h"
#include "platform/PropertyList.h"

namespace plat {

UserDefaults& UserDefaults::standard() {
    // Never deleted, so code that runs during exit can still use it.
    static auto* const defaults = new UserDefaults(applicationHome() / "Preferences" / "defaults.plist");
    return *defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    if (const auto stored = plist::readFile(file_); stored && stored->isDictionary()) values_ = stored->dictionary();
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = values_.find(key)) return *v;
    if (const Value* v = registered_.find(key)) return *v;
    return {};
}

bool UserDefaults::setObject(std::string key, Value value) {
    std::lock_guard lock(mutex_);
    values_.set(std::move(key), std::move(value));
    return save();
}

bool UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Removing a key that is not stored counts as success and skips the write.
    if (!values_.erase(key)) return true;
    return save();
}

void UserDefaults::registerDefaults(const Value& defaults) {
    std::lock_guard lock(mutex_);
    // Registered values stay in memory only; save writes values_ alone.
    for (const auto& [key, value] : defaults.dictionary()) registered_.set(key, value);
}

// Called with the lock held.
bool UserDefaults::save() const { return plist::writeFile(file_, Value(values_)); }

}  // namespace plat
