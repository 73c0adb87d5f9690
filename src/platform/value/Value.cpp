/*
 * Implements a dynamic value with shared, copy-on-write containers, and a dictionary that keeps
 * insertion order. The variant's index is the value's type, so each getter checks the type before
 * it reaches for the matching alternative and otherwise answers a fallback or a shared empty
 * object. Writes go through arrayRef and dictionaryRef, which first detach the container from
 * other copies. Dictionary keeps its entries in a vector and adds a hash index of positions only
 * once it grows large; that index is either empty or covers every entry.
 */
#include "platform/value/Value.h"

#include "platform/text/DateText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace plat {
namespace {

// The 17th entry brings the index into being, and erasing back to 16 entries drops it again.
constexpr std::size_t kIndexThreshold = 16;

// The empty values handed out by reference are never destroyed: a worker
// thread still finishing a request while the program exits may read them
// after static destruction has begun.
template <class T>
const T& emptyOf() {
    static const T* const empty = new T();
    return *empty;
}

// Failed lookups hand out this one value by reference, so chained lookups such as v["a"]["b"] work
// even when "a" is missing.
const Value& absentValue() { return emptyOf<Value>(); }

// Truncates towards zero and clamps at the ends of the target type: 3.9 gives 3, and 1e300 gives
// the maximum. The largest 64-bit integers have no exact double and round up to a power of two, so
// the upper test needs >=; casting 2^63 itself to a signed 64-bit integer would be undefined.
template <class To>
To clampedCast(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    if (d >= static_cast<double>(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    return static_cast<To>(d);
}

std::string realText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

// Groups the hex digits by four bytes: 01 02 03 04 ab becomes "<01020304 ab>", and no bytes at all
// give "<>".
std::string bytesText(const Bytes& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) text += ' ';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xf];
    }
    return text + ">";
}

}  // namespace

std::string Object::description() const { return "<object>"; }

// ---- Dictionary ----

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    // Going through set lets a repeated key keep its first position but take its last value, and a
    // key with an absent value is left out.
    for (const auto& [key, value] : entries) set(key, value);
}

std::ptrdiff_t Dictionary::indexOf(std::string_view key) const {
    if (!index_.empty()) {
        const auto it = index_.find(key);
        return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// The pointer refers into the entry vector, so adding or erasing a key may leave it dangling.
const Value* Dictionary::find(std::string_view key) const {
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dictionary::find(std::string_view key) {
    const auto i = indexOf(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

void Dictionary::set(std::string key, Value value) {
    if (value.isAbsent()) {
        erase(key);
        return;
    }
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    // Must run before the entry is appended: entries_.size() is still the new entry's position,
    // and the key has not been moved away yet.
    if (!index_.empty()) index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    if (index_.empty() && entries_.size() > kIndexThreshold) rebuildIndex();
}

bool Dictionary::erase(std::string_view key) {
    const auto i = indexOf(key);
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    // Erasing shifts every later entry down by one, which makes their stored positions wrong.
    // Erasing from an indexed dictionary therefore costs a full rebuild.
    if (!index_.empty()) rebuildIndex();
    return true;
}

void Dictionary::clear() {
    entries_.clear();
    index_.clear();
}

void Dictionary::rebuildIndex() {
    index_.clear();
    // Leaving the index empty is what sends indexOf back to the linear scan.
    if (entries_.size() <= kIndexThreshold) return;
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    // Keys are unique within a dictionary, so with equal sizes it is enough to find each entry of
    // one in the other.
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&b](const Dictionary::Entry& entry) {
        const Value* other = b.find(entry.first);
        return other != nullptr && *other == entry.second;
    });
}

// ---- Value ----

Value Value::null() { return Value(Data(nullptr)); }

Value::Value(plat::Bytes bytes) : data_(std::make_shared<const plat::Bytes>(std::move(bytes))) {}

Value::Value(plat::Array array) {
    // Later elements move down to fill the gap: 1, absent, 2 becomes an array of two with 2 at
    // index 1.
    std::erase_if(array, [](const Value& v) { return v.isAbsent(); });
    data_ = std::make_shared<plat::Array>(std::move(array));
}

Value::Value(plat::Dictionary dictionary) : data_(std::make_shared<plat::Dictionary>(std::move(dictionary))) {}

Value::Value(std::initializer_list<Dictionary::Entry> entries) : Value(plat::Dictionary(entries)) {}

Value::Value(ObjectRef object) {
    // A null pointer leaves the value absent rather than an object, which lets description call
    // through the pointer without a test.
    if (object) data_ = std::move(object);
}

// The flag is only a mark for receivers to consult through isMutable. arrayRef and dictionaryRef
// do not look at it, and copies of the value carry it along.
Value Value::mutableArray(plat::Array array) {
    Value v(std::move(array));
    v.mutable_ = true;
    return v;
}

Value Value::mutableDictionary(plat::Dictionary dictionary) {
    Value v(std::move(dictionary));
    v.mutable_ = true;
    return v;
}

bool Value::isNumber() const {
    switch (type()) {
        case Type::Boolean:
        case Type::Integer:
        case Type::Unsigned:
        case Type::Real: return true;
        default: return false;
    }
}

// Any nonzero number is true, NaN included. Text is not interpreted, so the string "1" answers the
// fallback.
bool Value::toBool(bool fallback) const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(data_);
        case Type::Integer: return std::get<std::int64_t>(data_) != 0;
        case Type::Unsigned: return std::get<std::uint64_t>(data_) != 0;
        case Type::Real: return std::get<double>(data_) != 0;
        default: return fallback;
    }
}

std::int64_t Value::toInt(std::int64_t fallback) const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(data_) ? 1 : 0;
        case Type::Integer: return std::get<std::int64_t>(data_);
        // Values above the signed range wrap instead of clamping: 2^64 - 1 becomes -1. Reals, by
        // contrast, clamp.
        case Type::Unsigned: return static_cast<std::int64_t>(std::get<std::uint64_t>(data_));
        case Type::Real: return clampedCast<std::int64_t>(std::get<double>(data_));
        default: return fallback;
    }
}

std::uint64_t Value::toUInt(std::uint64_t fallback) const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(data_) ? 1 : 0;
        case Type::Integer: return static_cast<std::uint64_t>(std::get<std::int64_t>(data_));
        case Type::Unsigned: return std::get<std::uint64_t>(data_);
        case Type::Real: {
            const double d = std::get<double>(data_);
            // Negative reals pass through the signed type so that they agree with negative
            // integers: -1.0 gives 2^64 - 1, just as the integer -1 does. Clamping straight to
            // unsigned would give 0.
            return d < 0 ? static_cast<std::uint64_t>(clampedCast<std::int64_t>(d)) : clampedCast<std::uint64_t>(d);
        }
        default: return fallback;
    }
}

// Integers beyond 2^53 in magnitude may be rounded, as a double cannot hold all of them exactly.
double Value::toDouble(double fallback) const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(data_) ? 1 : 0;
        case Type::Integer: return static_cast<double>(std::get<std::int64_t>(data_));
        case Type::Unsigned: return static_cast<double>(std::get<std::uint64_t>(data_));
        case Type::Real: return std::get<double>(data_);
        default: return fallback;
    }
}

std::string Value::toString(std::string_view fallback) const {
    return isString() ? std::get<std::string>(data_) : std::string(fallback);
}

// The reference points into this value, so it must not be used after the value is reassigned or
// destroyed.
const std::string& Value::stringRef() const {
    return isString() ? std::get<std::string>(data_) : emptyOf<std::string>();
}

const plat::Bytes& Value::bytes() const {
    return isBytes() ? *std::get<std::shared_ptr<const plat::Bytes>>(data_) : emptyOf<plat::Bytes>();
}

plat::Date Value::toDate(plat::Date fallback) const { return isDate() ? std::get<plat::Date>(data_) : fallback; }

const plat::Array& Value::array() const& {
    return isArray() ? *std::get<std::shared_ptr<plat::Array>>(data_) : emptyOf<plat::Array>();
}

const plat::Dictionary& Value::dictionary() const& {
    return isDictionary() ? *std::get<std::shared_ptr<plat::Dictionary>>(data_) : emptyOf<plat::Dictionary>();
}

ObjectRef Value::object() const { return isObject() ? std::get<ObjectRef>(data_) : nullptr; }

const Value& Value::operator[](std::string_view key) const {
    const Value* found = dictionary().find(key);
    return found ? *found : absentValue();
}

const Value& Value::element(std::size_t index) const {
    const auto& items = array();
    return index < items.size() ? items[index] : absentValue();
}

std::size_t Value::size() const {
    if (isArray()) return array().size();
    if (isDictionary()) return dictionary().size();
    return 0;
}

// Copies the array only when another Value shares it: after b = a, b.arrayRef() gives b its own
// array and a keeps the old one. The copy is one level deep, and nested containers stay shared
// until they are changed themselves. Do not keep the reference across a later copy of this value,
// because writes through it would then show in both.
plat::Array& Value::arrayRef() {
    if (!isArray()) {
        data_ = std::make_shared<plat::Array>();
    } else if (auto& shared = std::get<std::shared_ptr<plat::Array>>(data_); shared.use_count() > 1) {
        shared = std::make_shared<plat::Array>(*shared);
    }
    return *std::get<std::shared_ptr<plat::Array>>(data_);
}

plat::Dictionary& Value::dictionaryRef() {
    if (!isDictionary()) {
        data_ = std::make_shared<plat::Dictionary>();
    } else if (auto& shared = std::get<std::shared_ptr<plat::Dictionary>>(data_); shared.use_count() > 1) {
        shared = std::make_shared<plat::Dictionary>(*shared);
    }
    return *std::get<std::shared_ptr<plat::Dictionary>>(data_);
}

void Value::append(Value value) {
    // Taking the argument by value makes v.append(v) work: the argument still shares the old
    // array, so arrayRef detaches and the array never comes to contain itself.
    if (!value.isAbsent()) arrayRef().push_back(std::move(value));
}

std::string Value::description() const {
    switch (type()) {
        case Type::Absent: return "(null)";
        case Type::Null: return "<null>";
        case Type::Boolean: return std::get<bool>(data_) ? "1" : "0";
        case Type::Integer: return std::to_string(std::get<std::int64_t>(data_));
        case Type::Unsigned: return std::to_string(std::get<std::uint64_t>(data_));
        case Type::Real: return realText(std::get<double>(data_));
        case Type::String: return std::get<std::string>(data_);
        case Type::Bytes: return bytesText(bytes());
        case Type::Date: return formatDate(std::get<plat::Date>(data_), "yyyy-MM-dd HH:mm:ss") + " +0000";
        case Type::Array: {
            std::string text = "(";
            for (const auto& item : array()) text += (text.size() > 1 ? ", " : "") + item.description();
            return text + ")";
        }
        case Type::Dictionary: {
            std::string text = "{";
            // Each entry ends with "; ", the last one too, so a single key a with the value 1
            // gives "{a = 1; }".
            for (const auto& [key, item] : dictionary()) text += key + " = " + item.description() + "; ";
            return text + "}";
        }
        case Type::Object: return object()->description();
    }
    return {};
}

bool operator==(const Value& a, const Value& b) {
    using Type = Value::Type;
    if (a.isInteger() && b.isInteger()) {
        // Comparing the bits alone would make -1 equal to 2^64 - 1, as toUInt gives the same
        // number for both. The sign tests tell them apart, while a signed 5 still equals an
        // unsigned 5.
        const bool aNegative = a.type() == Type::Integer && a.toInt() < 0;
        const bool bNegative = b.type() == Type::Integer && b.toInt() < 0;
        return aNegative == bNegative && a.toUInt() == b.toUInt();
    }
    // From here the types must match exactly, so true differs from 1, and the integer 1 differs
    // from the real 1.0.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Type::Absent:
        case Type::Null: return true;
        case Type::Boolean: return a.toBool() == b.toBool();
        // NaN is unequal to itself, so a container holding one does not equal its own copy.
        case Type::Real: return a.toDouble() == b.toDouble();
        case Type::String: return a.stringRef() == b.stringRef();
        case Type::Bytes: return a.bytes() == b.bytes();
        case Type::Date: return a.toDate() == b.toDate();
        case Type::Array: return a.array() == b.array();
        case Type::Dictionary: return a.dictionary() == b.dictionary();
        // Objects are equal only when both values point to the same one; their contents are not
        // compared.
        case Type::Object: return a.object() == b.object();
        default: return false;
    }
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.description(); }

}  // namespace plat
