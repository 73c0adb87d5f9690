#pragma once

#include "foundation/records/KeyValueRecords.h"
#include "foundation/records/WebModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The native preferences (`UserDefaultModel` records), kept apart from the
/// pages' records, with integers stored as decimal text. Holds no state;
/// callers make one per call.
///
/// Thread contract: any thread, normally the main thread.
class ZQUserDefault {
public:
    std::optional<UserDefaultModel> query(std::string_view key) const;
    std::optional<std::string> stringWithKey(std::string_view key) const;
    void setString(std::string_view text, std::string_view key) const { records_.setString(text, key); }
    void remove(std::string_view key) const { records_.remove(key); }
    void clear() const { records_.clear(); }

    /// The stored text's integer value; -1 when the key has no record.
    std::int64_t integerForKey(std::string_view key) const;
    void setInteger(std::int64_t value, std::string_view key) const;

private:
    const KeyValueRecords records_{KeyValueRecords::userDefaultModel()};
};
