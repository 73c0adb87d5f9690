/*
 * Reads a property list into configs_ once, at construction, and from then on answers lookups from
 * memory, turning to defaultConfigs_ where configs_ has no entry. setValue changes configs_ alone,
 * and nothing reaches the disk until save is called. Values are tested for storability when they
 * are set, so a save is not the first place to find a bad one. A file that is no dictionary, or
 * that holds a known section in the wrong form, is handed to plat::keepUnreadableFile during
 * construction, ahead of any save to the same path.
 */
#include "foundation/config/ConfigInfo.h"

#include "foundation/LogHelper.h"
#include "foundation/config/SimpleType.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/PropertyListFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/PropertyList.h"

#include <vector>

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

ConfigInfo::ConfigInfo(const std::filesystem::path& file, const plat::Value& defaults)
    : defaultConfigs_(defaults.dictionary()) {
    const auto data = plat::readWholeFile(file);
    // A file that cannot be read leaves configs_ empty with no log record, so lookups fall through
    // to the defaults.
    if (!data) return;
    const auto stored = plat::plist::parse(*data);
    if (!stored || !stored->isDictionary()) {
        // Set aside before the first save could replace the user's settings.
        const std::string why = stored ? "its top level is not a dictionary" : "not a property list";
        PLIMO_LOG_ERROR("ConfigInfo", "%s", plat::keepUnreadableFile(file, why).c_str());
        return;
    }
    std::vector<std::string> misshapen;
    for (const auto& [section, entries] : stored->dictionary()) {
        if (simpleType(entries) != 2) {
            // Entries beside the sections (a version number) are no settings;
            // a section of the wrong kind holds the user's ones, though.
            if (defaultConfigs_.contains(section)) misshapen.push_back(section);
            continue;
        }
        // Later setValue calls write into this section in place, so it gets the same mutable kind
        // that they create for a new one.
        plat::Value copy = plat::Value::mutableDictionary();
        for (const auto& [key, value] : entries.dictionary()) copy.set(key, value);
        configs_.set(section, std::move(copy));
    }
    if (!misshapen.empty()) {
        // The sections that load are saved again; the file as it was is
        // kept for what the next save leaves out.
        const std::string why = "a section that is not a dictionary: " + joined(misshapen);
        PLIMO_LOG_ERROR("ConfigInfo", "%s", plat::keepUnreadableFile(file, why).c_str());
    }
}

bool ConfigInfo::save(const std::filesystem::path& file) const {
    return plat::plist::writeFile(file, plat::Value(configs_), plat::plist::Format::Xml);
}

plat::Value ConfigInfo::getValue(std::string_view section, std::optional<std::string_view> key) const {
    const plat::Value* stored = configs_.find(section);
    const plat::Value* defaults = defaultConfigs_.find(section);
    // The fallback works per key, not per section: with defaults CacheSize 1024 and AutoCache 1
    // and a stored section holding just CacheSize 2048, asking for AutoCache still gives 1. Asked
    // without a key, the same section comes back as CacheSize 2048 and AutoCache 1.
    if (key) {
        if (stored) {
            if (const plat::Value* value = stored->dictionary().find(*key)) return *value;
        }
        return defaults ? (*defaults)[*key] : plat::Value();
    }
    if (!defaults) return {};
    plat::Value merged = plat::Value::mutableDictionary(defaults->dictionary());
    if (stored) {
        for (const auto& [name, value] : stored->dictionary()) merged.set(name, value);
    }
    return merged;
}

bool ConfigInfo::setValue(std::string_view section, std::optional<std::string_view> key, plat::Value value) {
    if (!plat::plist::canHold(value)) {
        // Kept, it would make every later save of the file fail.
        PLIMO_LOG_ERROR("ConfigInfo", "refused %.*s/%.*s: %s cannot be stored in a property list",
                        static_cast<int>(section.size()), section.data(), key ? static_cast<int>(key->size()) : 0,
                        key ? key->data() : "", value.description().c_str());
        return false;
    }
    if (!key) {
        configs_.set(std::string(section), std::move(value));
        return true;
    }
    plat::Value* stored = configs_.find(section);
    // A keyless setValue may have stored a plain value here; it gives way to an empty dictionary.
    // The second find is needed because the first pointer may be null.
    if (!stored || !stored->isDictionary()) {
        configs_.set(std::string(section), plat::Value::mutableDictionary());
        stored = configs_.find(section);
    }
    stored->set(std::string(*key), std::move(value));
    return true;
}

bool ConfigInfo::hasStoredValue(std::string_view section, std::string_view key) const {
    const plat::Value* stored = configs_.find(section);
    return stored && stored->dictionary().contains(key);
}
