#pragma once

#include <string>
#include <utility>
#include <variant>

namespace db {

/// What SQLite said when something failed: its result code and message.
struct DbError {
    int code = 0;
    std::string message;
};

// Failures that are the program's own, beside SQLite's result codes (which
// are never negative).
/// A file whose tables or schema version this program cannot use.
inline constexpr int kSchemaMismatch = -1;
/// An access while the run goes on without its database; the opening has
/// said why, so an access need not say it again.
inline constexpr int kWithoutDatabase = -2;

/// A value or the error that kept it from being made.
template <class T>
class DbResult {
public:
    DbResult(T value) : state_(std::move(value)) {}
    DbResult(DbError error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const DbError& error() const { return std::get<DbError>(state_); }

private:
    std::variant<T, DbError> state_;
};

/// Nothing on success, else the error.
using DbStatus = std::variant<std::monostate, DbError>;

inline bool succeeded(const DbStatus& status) { return std::holds_alternative<std::monostate>(status); }
inline const DbError& errorOf(const DbStatus& status) { return std::get<DbError>(status); }

}  // namespace db
