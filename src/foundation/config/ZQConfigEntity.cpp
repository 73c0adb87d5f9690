/*
 * Adds typed reads on top of the two-layer lookup: each asks the base class for a value under a
 * class name, then checks the result and reshapes it. URL lists and JSON containers are built from
 * the text that stringOfKey returns, and are parsed again on each call, so a newly downloaded
 * value takes effect at once. boolOfKey differs in judging the stored value instead of the
 * converted one.
 */
#include "foundation/config/ZQConfigEntity.h"

#include "foundation/TypeConversion.h"
#include "platform/value/Json.h"

ZQConfigEntity& ZQConfigEntity::shared() {
    static ZQConfigEntity shared;
    return shared;
}

plat::Value ZQConfigEntity::numberOfKey(std::string_view key) const {
    plat::Value value = objectOfKey(key, "NSNumber");
    return value.isNumber() ? value : plat::Value();
}

std::optional<std::string> ZQConfigEntity::stringOfKey(std::string_view key) const {
    const plat::Value value = objectOfKey(key, "NSString");
    if (!value.isString()) return std::nullopt;
    return value.stringRef();
}

std::optional<std::vector<std::string>> ZQConfigEntity::urlsOfKey(std::string_view key) const {
    const auto text = stringOfKey(key);
    if (!text || text->empty()) return std::nullopt;
    std::vector<std::string> urls;
    std::string_view rest = *text;
    // Empty parts are kept: "a||b" gives three entries, and "a|" gives "a" and "".
    for (auto bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
        urls.emplace_back(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
    }
    urls.emplace_back(rest);
    return urls;
}

std::optional<std::string> ZQConfigEntity::urlOfKey(std::string_view key) const {
    auto urls = urlsOfKey(key);
    if (!urls) return std::nullopt;
    // urlsOfKey never returns an empty list, so front() is valid; it is "" when the text starts
    // with a bar.
    return std::move(urls->front());
}

bool ZQConfigEntity::boolOfKey(std::string_view key) const {
    // The stored kind counts, not the converted one: a decimal text passes
    // the number filter but is no integer.
    const plat::Value stored = storedObjectOfKey(key, "NSNumber");
    if (stored.type() == plat::Value::Type::Unsigned) return stored.toUInt() > 0;
    return stored.type() == plat::Value::Type::Integer && stored.toInt() > 0;
}

plat::Value ZQConfigEntity::dictionaryInJsonOfKey(std::string_view key) const {
    const auto text = stringOfKey(key);
    if (!text) return {};
    const auto parsed = plat::json::parse(*text);
    // Only a container has a size; a bare number or text counts as empty.
    if (!parsed || parsed->size() == 0) return {};
    // A non-empty value that is no dictionary can only be an array here.
    if (parsed->isDictionary()) return asNSMutableDictionary(*parsed);
    return plat::Value::mutableArray(parsed->array());
}
