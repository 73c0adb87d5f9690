#pragma once

#include "engine/core/Mutex.h"
#include "engine/record/FourCC.h"

#include <array>
#include <cstdint>

namespace PlimoPlayer {

/// Keys shared between the engine's parts and its host.
namespace MetaKey {
inline constexpr std::uint32_t kDuration = fourcc("dura");         // int64 ms
inline constexpr std::uint32_t kMime = fourcc("mime");             // cstr
inline constexpr std::uint32_t kBitRate = fourcc("brte");          // int32 bit/s
inline constexpr std::uint32_t kSampleRate = fourcc("srte");       // int32 Hz
inline constexpr std::uint32_t kChannelCount = fourcc("#chn");     // int32
inline constexpr std::uint32_t kSampleFormat = fourcc("sfmt");     // int32
inline constexpr std::uint32_t kWidth = fourcc("widt");            // int32
inline constexpr std::uint32_t kHeight = fourcc("heig");           // int32
inline constexpr std::uint32_t kProfile = fourcc("pr0f");          // int32
inline constexpr std::uint32_t kLevel = fourcc("leve");            // int32
inline constexpr std::uint32_t kTimeBaseNum = fourcc("tnum");      // int32
inline constexpr std::uint32_t kTimeBaseDen = fourcc("tden");      // int32
inline constexpr std::uint32_t kCodecParameters = fourcc("avcc");  // pointer
inline constexpr std::uint32_t kArtist = fourcc("arti");           // cstr
inline constexpr std::uint32_t kTitle = fourcc("titl");            // cstr
inline constexpr std::uint32_t kAlbum = fourcc("albu");            // cstr
inline constexpr std::uint32_t kGenre = fourcc("genr");            // cstr
inline constexpr std::uint32_t kComment = fourcc("comt");          // cstr
inline constexpr std::uint32_t kRights = fourcc("righ");           // cstr
inline constexpr std::uint32_t kStopPending = fourcc("stef");      // int32
inline constexpr std::uint32_t kPausePending = fourcc("paef");     // int32
inline constexpr std::uint32_t kSeekByByte = fourcc("ecub");       // int32
inline constexpr std::uint32_t kPitch = fourcc("pitc");            // int32
}  // namespace MetaKey

/// A typed key-value record of 64 slots. Text values are kept as pointers:
/// the writer keeps the text alive while the record may be read. The same
/// key under two types takes two slots; slots are never freed.
///
/// Thread contract: every operation holds the record's own mutex; any
/// thread may call any operation.
class MetaData {
public:
    static constexpr int kSlotCount = 64;

    MetaData() = default;
    MetaData(const MetaData&) = delete;
    MetaData& operator=(const MetaData&) = delete;

    /// Each returns false, losing the value, when all slots hold other entries.
    bool setCString(std::uint32_t key, const char* value);
    bool setPointer(std::uint32_t key, void* value);
    bool setInt32(std::uint32_t key, std::int32_t value);
    bool setInt64(std::uint32_t key, std::int64_t value);
    bool setFloat(std::uint32_t key, float value);

    /// Each returns false and leaves `out` unchanged when the key is absent
    /// under that type.
    bool findCString(std::uint32_t key, const char** out) const;
    bool findPointer(std::uint32_t key, void** out) const;
    bool findInt32(std::uint32_t key, std::int32_t* out) const;
    bool findInt64(std::uint32_t key, std::int64_t* out) const;
    bool findFloat(std::uint32_t key, float* out) const;

private:
    union Value {
        const char* cstring;
        void* pointer;
        std::int32_t int32;
        std::int64_t int64;
        float real;
    };

    struct TypedData {
        std::uint32_t tag = fourcc("none");
        std::uint32_t key = 0;
        Value value{};
    };

    bool set(std::uint32_t tag, std::uint32_t key, Value value);
    bool find(std::uint32_t tag, std::uint32_t key, Value* out) const;

    std::array<TypedData, kSlotCount> slots_{};
    mutable Mutex mutex_;
};

}  // namespace PlimoPlayer
