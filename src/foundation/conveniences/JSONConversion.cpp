/*
 * Wraps the platform's JSON parser and serializer, and passes failures out through `report`. The
 * string and data readers share one path, as do the two writers. `toDataWithError` checks the
 * whole tree before it writes, because the serializer replaces kinds that JSON lacks and does not
 * refuse them.
 */
#include "foundation/conveniences/JSONConversion.h"

#include "platform/value/Json.h"

#include <algorithm>
#include <cmath>

using plat::Error;
using plat::Value;

namespace {

// Assigns on success as well, so a caller that reuses one variable does not see the error of an
// earlier call. A null pointer means the caller does not want the error.
void report(std::optional<Error>* error, std::optional<Error> value) {
    if (error) *error = std::move(value);
}

Error parseError() {
    return Error(
        "NSCocoaErrorDomain", 3840,
        Value{{Error::kLocalizedDescriptionKey, "The data couldn't be read because it isn't in the correct format."}});
}

Error writeError() {
    return Error("NSCocoaErrorDomain", 3851, Value{{Error::kLocalizedDescriptionKey, "Invalid type in JSON write"}});
}

// Descends through arrays and dictionaries and stops at the first value that does not fit. Empty
// collections pass. NaN and infinity are refused because JSON has no notation for them, and a kind
// not listed here falls to the default and is refused too.
bool holdsOnlyJSON(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
        case Value::Type::Boolean:
        case Value::Type::Integer:
        case Value::Type::Unsigned:
        case Value::Type::String: return true;
        case Value::Type::Real: return std::isfinite(value.toDouble());
        case Value::Type::Array: return std::all_of(value.array().begin(), value.array().end(), holdsOnlyJSON);
        case Value::Type::Dictionary:
            return std::all_of(value.dictionary().begin(), value.dictionary().end(),
                               [](const plat::Dictionary::Entry& entry) { return holdsOnlyJSON(entry.second); });
        default: return false;
    }
}

// A view of the same bytes without a copy, valid only as long as the data is.
std::string_view asText(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

Value toDictionaryWithError(std::span<const std::uint8_t> data, std::optional<Error>* error) {
    auto parsed = plat::json::parse(asText(data));
    // Depends on parsing alone: the text "[1]" reports no error although the result is absent, so
    // callers must look at both. It is also done before the value is moved out below.
    report(error, parsed ? std::nullopt : std::optional(parseError()));
    return parsed && parsed->isDictionary() ? std::move(*parsed) : Value();
}

std::optional<plat::Bytes> toDataWithError(const plat::Dictionary& dictionary, std::optional<Error>* error) {
    const Value value(dictionary);
    if (!holdsOnlyJSON(value)) {
        report(error, writeError());
        return std::nullopt;
    }
    report(error, std::nullopt);
    return JSONData2(value);
}

Value dictionaryWithJSONData(std::optional<std::span<const std::uint8_t>> data, std::optional<Error>* error) {
    // Absent data is kept apart from empty data, which is present and goes on to the parser.
    if (!data) {
        report(error, Error("NSDictionary_JSONExtensionsDomain", -1,
                            Value{{Error::kLocalizedDescriptionKey, "inJSON must not nil"}}));
        return {};
    }
    auto parsed = plat::json::parse(asText(*data));
    report(error, parsed ? std::nullopt : std::optional(parseError()));
    return parsed.value_or(Value());
}

Value dictionaryWithJSONString(std::optional<std::string_view> text, std::optional<Error>* error) {
    // The absence is handed on, so that the error for it is made in one place.
    if (!text) return dictionaryWithJSONData(std::nullopt, error);
    return dictionaryWithJSONData(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()), error);
}

std::string JSONString2(const Value& collection) { return plat::json::serialize(collection); }

plat::Bytes JSONData2(const Value& collection) {
    const std::string text = JSONString2(collection);
    return plat::Bytes(text.begin(), text.end());
}
