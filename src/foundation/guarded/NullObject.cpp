/*
 * Lets code ask text questions of a value whose kind it does not know. Most functions test for
 * text first and parse it with the platform's text readers, then leave other kinds to the value's
 * own conversions or give an empty answer. They keep no state and do not change the value.
 */
#include "foundation/guarded/NullObject.h"

#include "platform/text/TextNumber.h"
#include "platform/text/Utf16.h"

using plat::Value;

std::size_t length(const Value& value) {
    if (value.isString()) return plat::utf16Length(value.stringRef());
    if (value.isBytes()) return value.bytes().size();
    return 0;
}

std::int64_t integerValue(const Value& value) {
    if (value.isString()) return plat::longLongValueOf(value.stringRef());
    return value.toInt();
}

float floatValue(const Value& value) {
    if (value.isString()) return static_cast<float>(plat::doubleValueOf(value.stringRef()));
    return static_cast<float>(value.toDouble());
}

bool boolValue(const Value& value) {
    if (value.isString()) return plat::boolValueOf(value.stringRef());
    return value.toBool();
}

std::string description(const Value& value) { return value.isNull() ? "0(NSNull)" : value.description(); }

std::vector<std::string> componentsSeparatedByString(const Value& value, std::string_view separator) {
    if (!value.isString()) return {};
    const std::string_view text = value.stringRef();
    // An empty separator would be found at start every time and start would never advance, so the
    // loop would not end.
    if (separator.empty()) return {std::string(text)};
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Neighbouring separators give empty parts, and the rest after the last one is added below the
    // loop: "a,,b," gives "a", "", "b", "".
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size()) {
        parts.emplace_back(text.substr(start, at - start));
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::optional<std::string> getFileSystemRepresentation(const Value& value) {
    const std::string& text = value.stringRef();
    // An embedded NUL would end the path early in any C file call, which would then name a
    // different file.
    if (!value.isString() || text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    return text;
}
