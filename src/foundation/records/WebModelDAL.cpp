/*
 * Reduces a record lookup to its value; no record gives no string.
 */
#include "foundation/records/WebModelDAL.h"

std::optional<std::string> WebModelDAL::stringWithKey(std::string_view key) const {
    auto record = query(key);
    if (!record) return std::nullopt;
    return std::move(record->value);
}
