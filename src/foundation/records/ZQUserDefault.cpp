/*
 * Adds typed access to the preference table: records are copied into their own type, and integers
 * travel as text, so 2 is stored as "2" and parsed on reading.
 */
#include "foundation/records/ZQUserDefault.h"

#include "platform/text/TextNumber.h"

std::optional<UserDefaultModel> ZQUserDefault::query(std::string_view key) const {
    auto record = records_.query(key);
    if (!record) return std::nullopt;
    UserDefaultModel model;
    model.key = std::move(record->key);
    model.value = std::move(record->value);
    return model;
}

std::optional<std::string> ZQUserDefault::stringWithKey(std::string_view key) const {
    auto record = records_.query(key);
    if (!record) return std::nullopt;
    return std::move(record->value);
}

std::int64_t ZQUserDefault::integerForKey(std::string_view key) const {
    const auto text = stringWithKey(key);
    // A stored "-1" and a missing record read alike here; stringWithKey tells them apart.
    return text ? plat::longLongValueOf(*text) : -1;
}

void ZQUserDefault::setInteger(std::int64_t value, std::string_view key) const {
    records_.setString(std::to_string(value), key);
}
