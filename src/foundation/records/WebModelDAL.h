#pragma once

#include "foundation/records/KeyValueRecords.h"
#include "foundation/records/WebModel.h"

#include <optional>
#include <string>
#include <string_view>

/// The database work for the pages' own key/value records (`WebModel`).
/// Holds no state; callers make one per call.
///
/// Thread contract: any thread, normally the main thread.
class WebModelDAL {
public:
    std::optional<WebModel> query(std::string_view key) const { return records_.query(key); }
    std::optional<std::string> stringWithKey(std::string_view key) const;
    void setString(std::string_view text, std::string_view key) const { records_.setString(text, key); }
    void remove(std::string_view key) const { records_.remove(key); }
    void clear() const { records_.clear(); }

private:
    const KeyValueRecords records_{KeyValueRecords::webModel()};
};
