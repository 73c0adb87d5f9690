#pragma once

#include "platform/primitive/Bytes.h"
#include "platform/primitive/Date.h"

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace plat {

class Value;

/// The deepest nesting of arrays and dictionaries that the readers of outside
/// input (JSON, property lists) accept: 512 is ample for every page message
/// and settings file, and keeps the recursive destruction, comparison and
/// writing of any value they give far from the end of a thread's stack.
/// Deeper input is refused as damaged.
inline constexpr std::size_t kMaxNesting = 512;

using Array = std::vector<Value>;

/// A native object carried inside a Value, such as the current-song record.
class Object {
public:
    virtual ~Object() = default;
    /// Text shown when the value is described, e.g. in logs.
    virtual std::string description() const;
};
using ObjectRef = std::shared_ptr<Object>;

/// A dictionary that keeps its keys in insertion order.
/// Lookups are linear for small dictionaries and indexed for large ones.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    /// The value under `key`, or nullptr.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    /// Replaces the value in place, or appends a new key. Setting an absent
    /// value removes the key, so a dictionary never holds absent values.
    void set(std::string key, Value value);
    bool erase(std::string_view key);
    void clear();

    // Defined below Value: clang instantiates the vector's constexpr
    // members at once, which needs Value complete.
    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    /// Equal when both hold the same keys with equal values, in any order.
    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    std::ptrdiff_t indexOf(std::string_view key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    // Built once the dictionary outgrows a linear scan.
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

/// The one dynamic value of the interface layer: page messages, notification
/// payloads, settings, server replies and property lists.
///
/// Containers and byte strings are shared between copies and copied only when
/// a copy is changed, so passing values around is cheap. A Value is not
/// synchronised: one Value object must not be changed while another thread
/// reads it, but separate copies may be used on separate threads.
///
/// Typed getters never fail: a value of another type answers the fallback.
class Value {
public:
    enum class Type : std::uint8_t {
        Absent,
        Null,
        Boolean,
        Integer,
        Unsigned,
        Real,
        String,
        Bytes,
        Date,
        Array,
        Dictionary,
        Object
    };

    Value() noexcept = default;
    static Value null();

    Value(bool b) : data_(b) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n) : data_(static_cast<std::int64_t>(n)) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) Value(T n) : data_(static_cast<std::uint64_t>(n)) {}
    Value(double d) : data_(d) {}
    Value(float f) : data_(static_cast<double>(f)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(plat::Bytes bytes);
    Value(plat::Date date) : data_(date) {}
    Value(plat::Array array);
    Value(plat::Dictionary dictionary);
    Value(std::initializer_list<Dictionary::Entry> entries);
    Value(ObjectRef object);

    /// Containers that the receiver may change, as opposed to the immutable
    /// ones that parsers produce.
    static Value mutableArray(plat::Array array = {});
    static Value mutableDictionary(plat::Dictionary dictionary = {});

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isAbsent() const { return type() == Type::Absent; }
    bool isNull() const { return type() == Type::Null; }
    bool isBoolean() const { return type() == Type::Boolean; }
    bool isInteger() const { return type() == Type::Integer || type() == Type::Unsigned; }
    bool isReal() const { return type() == Type::Real; }
    /// Booleans, integers and reals.
    bool isNumber() const;
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }
    /// Whether a container may be changed by whoever receives it.
    bool isMutable() const { return mutable_; }

    // Numbers convert among themselves; other types answer the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    std::uint64_t toUInt(std::uint64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;

    std::string toString(std::string_view fallback = {}) const;
    /// The text itself without a copy; empty when this is not text.
    const std::string& stringRef() const;
    const plat::Bytes& bytes() const;
    plat::Date toDate(plat::Date fallback = {}) const;
    const plat::Array& array() const&;
    const plat::Dictionary& dictionary() const&;
    // On a temporary these give a copy, so that `for (auto& e : f().array())`
    // never walks a destroyed value.
    plat::Array array() && { return array(); }
    plat::Dictionary dictionary() && { return dictionary(); }
    ObjectRef object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    /// Dictionary lookup; an absent value when missing or not a dictionary.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    /// Array element; an absent value when out of range or not an array.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) const Value& operator[](T index) const {
        return std::cmp_less(index, 0) ? element(SIZE_MAX) : element(static_cast<std::size_t>(index));
    }
    /// Elements of an array or entries of a dictionary; 0 otherwise.
    std::size_t size() const;

    /// Writable access; a value of another type becomes an empty container.
    /// Shared contents are copied first, so other copies never change.
    plat::Array& arrayRef();
    plat::Dictionary& dictionaryRef();
    void set(std::string key, Value value) { dictionaryRef().set(std::move(key), std::move(value)); }
    /// Appends to an array; an absent value is not appended.
    void append(Value value);

    /// The value described as text, in the style of the original platform's
    /// object descriptions ("5", "3.9", "<null>", "2020-01-02 08:00:00 +0000").
    std::string description() const;

    /// Same type and contents; integers compare by value whether signed or not.
    friend bool operator==(const Value& a, const Value& b);

private:
    using Data = std::variant<std::monostate, std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string,
                              std::shared_ptr<const plat::Bytes>, plat::Date, std::shared_ptr<plat::Array>,
                              std::shared_ptr<plat::Dictionary>, ObjectRef>;
    explicit Value(Data data) : data_(std::move(data)) {}
    const Value& element(std::size_t index) const;

    Data data_;
    bool mutable_ = false;
};

inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }

/// Writes the value's description.
std::ostream& operator<<(std::ostream& out, const Value& value);

}  // namespace plat
