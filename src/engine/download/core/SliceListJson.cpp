/*
 * Turns JSON text into slice records, all or nothing. `ParseSliceListJson` walks the array and
 * hands each entry to `ParseSlice`, which checks the fields through `NonNegative` and
 * `HashFromHex` before filling a record. The first fault ends the parse and its message travels up
 * through `error`.
 */
#include "engine/download/core/SliceListJson.h"

#include "platform/value/Json.h"

#include <cstdint>
#include <limits>

namespace engine {
namespace {

std::optional<std::int64_t> NonNegative(const plat::Value& value, std::int64_t most) {
    if (!value.isInteger()) return std::nullopt;
    if (value.type() == plat::Value::Type::Unsigned) return std::nullopt;  // beyond a signed 64-bit value
    const std::int64_t number = value.toInt();
    // `most` is the largest value of the target field. An index of 2147483648 is refused here,
    // which is what keeps the later cast to 32 bits from changing the number.
    if (number < 0 || number > most) return std::nullopt;
    return number;
}

std::optional<std::array<std::uint8_t, 16>> HashFromHex(const plat::Value& value) {
    // The exact length lets the loop below read characters 0 to 31 without further bounds checks.
    if (!value.isString() || value.stringRef().size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> hash{};
    const std::string& text = value.stringRef();
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hash.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
        hash[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return hash;
}

std::optional<SliceInfo> ParseSlice(const plat::Value& entry, std::string& error) {
    if (!entry.isDictionary()) {
        error = "a slice is not an object";
        return std::nullopt;
    }
    SliceInfo slice;
    const auto index = NonNegative(entry["index"], std::numeric_limits<std::int32_t>::max());
    const auto offset = NonNegative(entry["offset"], std::numeric_limits<std::int64_t>::max());
    const auto length = NonNegative(entry["length"], std::numeric_limits<std::int64_t>::max());
    const auto hash = HashFromHex(entry["hash"]);
    if (!index || !offset || !length) {
        error = "index, offset and length must be integers of 0 or more";
        return std::nullopt;
    }
    if (!hash) {
        error = "hash must be 32 hexadecimal digits";
        return std::nullopt;
    }
    const plat::Value& urls = entry["urls"];
    const plat::Value& name = entry["name"];
    if (!urls.isArray() || !name.isString()) {
        error = "urls must be a list of texts and name a text";
        return std::nullopt;
    }
    // An empty list of URLs passes; only an element that is not a text is refused.
    for (const plat::Value& url : urls.array()) {
        if (!url.isString()) {
            error = "urls must be a list of texts and name a text";
            return std::nullopt;
        }
        slice.urls.push_back(url.stringRef());
    }
    slice.index = static_cast<std::int32_t>(*index);
    slice.offset = *offset;
    slice.length = *length;
    slice.hash = *hash;
    slice.fileName = name.stringRef();
    return slice;
}

}  // namespace

std::optional<std::vector<SliceInfo>> ParseSliceListJson(std::string_view text, std::string& error) {
    const std::optional<plat::Value> parsed = plat::json::parse(text);
    if (!parsed || !parsed->isArray()) {
        error = "not a JSON list";
        return std::nullopt;
    }
    // An empty JSON list gives an empty vector, which callers can tell from the empty optional of
    // a fault.
    std::vector<SliceInfo> slices;
    for (const plat::Value& entry : parsed->array()) {
        auto slice = ParseSlice(entry, error);
        // `ParseSlice` has already set `error`; the slices collected so far are dropped.
        if (!slice) return std::nullopt;
        slices.push_back(std::move(*slice));
    }
    return slices;
}

}  // namespace engine
