/*
 * Keeps each value in a union beside a type tag and a key, in a fixed array searched from the
 * front under one mutex. The typed setters and finders only wrap or unwrap the union and pass
 * their own tag to set and find, so a key is visible only under the type that wrote it.
 */
#include "engine/record/MetaData.h"

namespace PlimoPlayer {

namespace {
constexpr std::uint32_t kNone = fourcc("none");
constexpr std::uint32_t kCString = fourcc("cstr");
constexpr std::uint32_t kPointer = fourcc("poin");
constexpr std::uint32_t kInt32 = fourcc("in32");
constexpr std::uint32_t kInt64 = fourcc("in64");
constexpr std::uint32_t kFloat = fourcc("floa");
}  // namespace

bool MetaData::setCString(std::uint32_t key, const char* value) { return set(kCString, key, Value{.cstring = value}); }

bool MetaData::setPointer(std::uint32_t key, void* value) { return set(kPointer, key, Value{.pointer = value}); }

bool MetaData::setInt32(std::uint32_t key, std::int32_t value) { return set(kInt32, key, Value{.int32 = value}); }

bool MetaData::setInt64(std::uint32_t key, std::int64_t value) { return set(kInt64, key, Value{.int64 = value}); }

bool MetaData::setFloat(std::uint32_t key, float value) { return set(kFloat, key, Value{.real = value}); }

// The value goes through a local, so a miss leaves the caller's variable as it was; the other
// finders work the same way.
bool MetaData::findCString(std::uint32_t key, const char** out) const {
    Value value{};
    if (!find(kCString, key, &value)) return false;
    *out = value.cstring;
    return true;
}

bool MetaData::findPointer(std::uint32_t key, void** out) const {
    Value value{};
    if (!find(kPointer, key, &value)) return false;
    *out = value.pointer;
    return true;
}

bool MetaData::findInt32(std::uint32_t key, std::int32_t* out) const {
    Value value{};
    if (!find(kInt32, key, &value)) return false;
    *out = value.int32;
    return true;
}

bool MetaData::findInt64(std::uint32_t key, std::int64_t* out) const {
    Value value{};
    if (!find(kInt64, key, &value)) return false;
    *out = value.int64;
    return true;
}

bool MetaData::findFloat(std::uint32_t key, float* out) const {
    Value value{};
    if (!find(kFloat, key, &value)) return false;
    *out = value.real;
    return true;
}

// Slots fill from the front and are never released, so no match can lie behind the first unused
// one and a single pass serves both update and insert. Setting kPitch as int32 to 2 and then to 5
// rewrites one slot.
bool MetaData::set(std::uint32_t tag, std::uint32_t key, Value value) {
    AutoMutex lock(&mutex_);
    for (TypedData& slot : slots_) {
        if (slot.tag == kNone || (slot.tag == tag && slot.key == key)) {
            slot = TypedData{tag, key, value};
            return true;
        }
    }
    return false;
}

bool MetaData::find(std::uint32_t tag, std::uint32_t key, Value* out) const {
    AutoMutex lock(&mutex_);
    for (const TypedData& slot : slots_) {
        if (slot.tag == tag && slot.key == key) {
            *out = slot.value;
            return true;
        }
    }
    return false;
}

}  // namespace PlimoPlayer
