#pragma once

#include "foundation/records/WebModel.h"

#include <optional>
#include <string>
#include <string_view>

/// The database work shared by the key/value stores, each on its own table
/// of the default database. Keys and values are always bound, never part of
/// a statement; texts are stored byte for byte. Database errors are logged
/// and otherwise read as "nothing there".
///
/// Thread contract: any thread; each call uses the calling thread's
/// connection and ends its transaction before it returns.
class KeyValueRecords {
public:
    /// The constant statements of one record kind.
    struct Kind {
        const char* name;
        const char* create;
        const char* select;
        const char* upsert;
        const char* remove;
        const char* clear;
    };
    static const Kind& webModel();
    static const Kind& userDefaultModel();

    /// Makes the tables of both kinds part of the default database.
    static void registerKinds();

    explicit KeyValueRecords(const Kind& kind) : kind_(kind) {}

    /// Nothing for an empty or missing key.
    std::optional<WebModel> query(std::string_view key) const;
    /// Creates or replaces the key's record in one write transaction; an
    /// empty key stores nothing, since reads of it answer nothing.
    void setString(std::string_view value, std::string_view key) const;
    void remove(std::string_view key) const;
    /// Empties this kind's table only.
    void clear() const;

private:
    void write(const char* sql, std::string_view key, const std::string_view* value) const;

    const Kind& kind_;
};
