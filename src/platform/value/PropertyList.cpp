/*
 * Reads and writes XML and binary property lists through libplist, with Value on the program's
 * side. parse checks size and nesting, lets the library build its node tree and copies that with
 * toValue; serialize builds a tree with toNode and has the library write it. The trees are
 * temporary and owned by Node, so an early return frees them too. One item that cannot be written
 * makes the whole serialize fail; canHold tests beforehand what both formats demand.
 */
#include "platform/value/PropertyList.h"

#include "platform/text/Utf16.h"
#include "platform/value/PropertyListNesting.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace plat::plist {
namespace {

// Property-list dates count from 2001-01-01 00:00:00 GMT.
constexpr double kSeconds1970To2001 = 978307200.0;

struct NodeDeleter {
    // Frees the node together with its children, so a Node may own only a root or a node not yet
    // attached to a parent.
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct BufferDeleter {
    // The library hands out malloc memory for keys, data, iterators and written lists.
    void operator()(void* p) const { std::free(p); }
};

// The library keeps a date as 32-bit whole seconds since 2001.
bool fitsDate(double wholeSince2001) {
    // Both comparisons are false for NaN, so such a date does not fit.
    return wholeSince2001 >= std::numeric_limits<std::int32_t>::min() &&
           wholeSince2001 <= std::numeric_limits<std::int32_t>::max();
}

// The library copies texts and keys up to their first NUL.
bool fitsText(std::string_view text) { return text.find('\0') == std::string_view::npos; }

void reportTooDeep() { std::fprintf(stderr, "plist: input nested deeper than %zu levels refused\n", kMaxNesting); }

// `depth` counts the containers around the node; nothing when a container
// would lie deeper than the limit.
std::optional<Value> toValue(plist_t node, std::size_t depth) {
    // Copies everything out of the tree, so the result outlives it. Nothing is returned for a
    // depth refusal alone, which lets parse report an empty result as too deep.
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            // Integers are stored as 64 bits; the library keeps no sign flag
            // that it exposes, so they read back as signed values.
            std::uint64_t n = 0;
            plist_get_uint_val(node, &n);
            // Reverses the cast in toNode: -1 is stored as 0xFFFFFFFFFFFFFFFF and becomes -1
            // again.
            return Value(static_cast<std::int64_t>(n));
        }
        case PLIST_UID: {
            std::uint64_t n = 0;
            plist_get_uid_val(node, &n);
            return Value(n);
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            // The library's copying getter asserts on a NUL inside the text,
            // which damaged input can hold; the text ends there, as the
            // writer would have written it.
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return Value(std::string(text ? text : "", text ? ::strnlen(text, length) : 0));
        }
        case PLIST_KEY: {
            char* text = nullptr;
            plist_get_key_val(node, &text);
            std::unique_ptr<char, BufferDeleter> owned(text);
            return Value(std::string(text ? text : ""));
        }
        case PLIST_DATA: {
            char* data = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            std::unique_ptr<char, BufferDeleter> owned(data);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            return Value(Bytes(bytes, bytes + length));
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // usec counts forward from sec even before 2001: sec -1 and usec 750000 mean -0.25.
            return Value(Date{kSeconds1970To2001 + sec + usec / 1e6});
        }
        case PLIST_ARRAY: {
            // The root has depth 0, so with a limit of 2 an array inside an array passes and a
            // third level is refused; plain values at depth 2 are still accepted.
            if (depth == kMaxNesting) return std::nullopt;
            Array items;
            const std::uint32_t count = plist_array_get_size(node);
            items.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                auto item = toValue(plist_array_get_item(node, i), depth + 1);
                if (!item) return std::nullopt;
                items.push_back(std::move(*item));
            }
            return Value(std::move(items));
        }
        case PLIST_DICT: {
            if (depth == kMaxNesting) return std::nullopt;
            Dictionary entries;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            const std::unique_ptr<void, BufferDeleter> ownedIter(it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // A null item marks the end. The item still belongs to the dictionary; only the
                // key is a copy to free.
                if (!item) break;
                std::unique_ptr<char, BufferDeleter> ownedKey(key);
                auto value = toValue(item, depth + 1);
                if (!value) return std::nullopt;
                entries.set(key ? key : "", std::move(*value));
            }
            return Value(std::move(entries));
        }
        // An unknown node kind becomes a default Value and does not count as a failure.
        default: return Value();
    }
}

// Binary lists keep non-ASCII text as UTF-16, so text that is not UTF-8
// would be written in a form their reader refuses.
bool fitsText(std::string_view text, Format format) {
    return fitsText(text) && (format == Format::Xml || isValidUtf8(text));
}

// Null means that the value has no form in this format. A failed child ends the build at once, and
// the partly built container is freed by its Node.
Node toNode(const Value& value, Format format) {
    using Type = Value::Type;
    switch (value.type()) {
        case Type::Boolean: return Node(plist_new_bool(value.toBool()));
        case Type::Integer: return Node(plist_new_uint(static_cast<std::uint64_t>(value.toInt())));
        case Type::Unsigned:
            // Larger values would read back negative: 9223372036854775808 has the bit pattern of
            // the smallest signed integer.
            if (value.toUInt() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
            return Node(plist_new_uint(value.toUInt()));
        case Type::Real: return Node(plist_new_real(value.toDouble()));
        case Type::String:
            if (!fitsText(value.stringRef(), format)) return nullptr;
            return Node(plist_new_string(value.stringRef().c_str()));
        case Type::Bytes: {
            const auto& bytes = value.bytes();
            return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case Type::Date: {
            const double since2001 = value.toDate().secondsSince1970 - kSeconds1970To2001;
            // Floor, not truncation, keeps the fraction from going negative: -0.25 splits into -1
            // and 750000 microseconds. The range test has to precede the cast, which is undefined
            // for a double that does not fit.
            const double whole = std::floor(since2001);
            if (!fitsDate(whole)) return nullptr;
            return Node(plist_new_date(static_cast<std::int32_t>(whole),
                                       static_cast<std::int32_t>(std::lround((since2001 - whole) * 1e6))));
        }
        case Type::Array: {
            Node array(plist_new_array());
            for (const auto& item : value.array()) {
                Node child = toNode(item, format);
                if (!child) return nullptr;
                // The array takes over the child, so the Node must let go of it or it would be
                // freed twice.
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case Type::Dictionary: {
            Node dict(plist_new_dict());
            for (const auto& [key, item] : value.dictionary()) {
                Node child = fitsText(key, format) ? toNode(item, format) : nullptr;
                if (!child) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), child.release());
            }
            return dict;
        }
        // Absent, null and object values have no property-list form.
        default: return nullptr;
    }
}

}  // namespace

// Applies the limits that both formats share and must stay in step with toNode. The UTF-8 rule of
// binary lists is not among them and is left to serialize.
bool canHold(const Value& value) {
    using Type = Value::Type;
    switch (value.type()) {
        case Type::Absent:
        case Type::Null:
        case Type::Object: return false;
        case Type::Unsigned:
            return value.toUInt() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        case Type::String: return fitsText(value.stringRef());
        case Type::Date: return fitsDate(std::floor(value.toDate().secondsSince1970 - kSeconds1970To2001));
        case Type::Array:
            return std::all_of(value.array().begin(), value.array().end(), [](const Value& v) { return canHold(v); });
        case Type::Dictionary:
            return std::all_of(value.dictionary().begin(), value.dictionary().end(),
                               [](const auto& entry) { return fitsText(entry.first) && canHold(entry.second); });
        // Booleans, signed integers, reals and bytes fit whatever their value.
        default: return true;
    }
}

std::optional<Value> parse(std::string_view data) {
    // The library takes the length as 32 bits, so a larger size would be cut by the cast below.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // Done before the library sees the data, so input refused here never reaches its parser.
    // Damaged input is refused without the too-deep message.
    switch (checkNesting(data, kMaxNesting)) {
        case NestingCheck::Fits: break;
        case NestingCheck::TooDeep: reportTooDeep(); return std::nullopt;
        case NestingCheck::Damaged: return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    Node owned(root);
    auto value = toValue(root, 0);
    if (!value) reportTooDeep();
    return value;
}

std::optional<std::string> serialize(const Value& value, Format format) {
    const Node root = toNode(value, format);
    if (!root) return std::nullopt;
    char* buffer = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Xml) plist_to_xml(root.get(), &buffer, &length);
    else plist_to_bin(root.get(), &buffer, &length);
    if (!buffer) return std::nullopt;
    std::unique_ptr<char, BufferDeleter> owned(buffer);
    // Copied by length, because a binary list may contain NUL bytes.
    return std::string(buffer, length);
}

}  // namespace plat::plist
