/*
 * Exercises a record that stores values under a key together with their type, and the shared
 * GlobalVariable instance that gives access to one such record. The MetaData tests each build
 * their own record and cover type separation, replacement and the fixed number of slots. The last
 * test works on the process-wide record, so what it writes there outlives the test.
 */
#include "engine/record/GlobalVariable.h"
#include "engine/record/MetaData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(MetaDataTest, FourCharacterCodesSpellTheirBytesLowestFirst) {
    // The first character sits in the lowest byte: 'n' is 0x6E, 'o' 0x6F, 'n' 0x6E and 'e' 0x65,
    // which reads 0x656E6F6E as a number. The memcpy below shows the same order in memory on a
    // little-endian machine.
    EXPECT_EQ(fourcc("none"), 0x656E6F6Eu);
    EXPECT_EQ(MetaKey::kDuration, 0x61727564u);
    const std::uint32_t key = MetaKey::kChannelCount;
    char bytes[4];
    std::memcpy(bytes, &key, 4);
    EXPECT_EQ(std::string(bytes, 4), "#chn");
}

TEST(MetaDataTest, EachTypeRoundTripsAndTypesAreKeptApart) {
    MetaData meta;
    int target = 0;
    const char* text = "mp3";
    EXPECT_TRUE(meta.setInt64(MetaKey::kDuration, 1234567890123));
    EXPECT_TRUE(meta.setInt32(MetaKey::kSampleRate, 44100));
    EXPECT_TRUE(meta.setCString(MetaKey::kMime, text));
    EXPECT_TRUE(meta.setPointer(MetaKey::kCodecParameters, &target));
    EXPECT_TRUE(meta.setFloat(MetaKey::kPitch, 1.5f));

    std::int64_t duration = 0;
    std::int32_t rate = 0;
    const char* mime = nullptr;
    void* pointer = nullptr;
    float pitch = 0;
    EXPECT_TRUE(meta.findInt64(MetaKey::kDuration, &duration));
    EXPECT_TRUE(meta.findInt32(MetaKey::kSampleRate, &rate));
    EXPECT_TRUE(meta.findCString(MetaKey::kMime, &mime));
    EXPECT_TRUE(meta.findPointer(MetaKey::kCodecParameters, &pointer));
    EXPECT_TRUE(meta.findFloat(MetaKey::kPitch, &pitch));
    EXPECT_EQ(duration, 1234567890123);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(mime, text);  // the text is not copied
    EXPECT_EQ(pointer, &target);
    EXPECT_EQ(pitch, 1.5f);

    // A key under another type is absent, and the default survives.
    std::int32_t asInt32 = -1;
    EXPECT_FALSE(meta.findInt32(MetaKey::kDuration, &asInt32));
    EXPECT_EQ(asInt32, -1);
    // This key was never set under any type, so the find fails and leaves the earlier duration in
    // place.
    EXPECT_FALSE(meta.findInt64(MetaKey::kBitRate, &duration));
    EXPECT_EQ(duration, 1234567890123);
}

TEST(MetaDataTest, SettingAgainReplacesInPlace) {
    MetaData meta;
    EXPECT_TRUE(meta.setInt32(MetaKey::kStopPending, 1));
    EXPECT_TRUE(meta.setInt32(MetaKey::kStopPending, 0));
    std::int32_t value = -1;
    EXPECT_TRUE(meta.findInt32(MetaKey::kStopPending, &value));
    // If the second set had added an entry behind the first, a search from the front would still
    // read 1.
    EXPECT_EQ(value, 0);
}

TEST(MetaDataTest, FullRecordRefusesNewKeysButUpdatesExistingOnes) {
    MetaData meta;
    // Takes every slot with a distinct key. It asserts because the refusals below mean something
    // only once the record is full.
    for (std::uint32_t key = 1; key <= MetaData::kSlotCount; ++key) ASSERT_TRUE(meta.setInt32(key, 0));
    EXPECT_FALSE(meta.setInt32(MetaData::kSlotCount + 1, 7));
    EXPECT_FALSE(meta.setInt64(1, 7));  // same key, other type: a new entry
    std::int32_t value = -1;
    EXPECT_FALSE(meta.findInt32(MetaData::kSlotCount + 1, &value));
    // The last key already has an int32 slot, so it can be updated although no slot is free.
    EXPECT_TRUE(meta.setInt32(MetaData::kSlotCount, 42));
    EXPECT_TRUE(meta.findInt32(MetaData::kSlotCount, &value));
    EXPECT_EQ(value, 42);
}

TEST(GlobalVariableTest, EveryThreadGetsTheSameRecord) {
    std::vector<GlobalVariable*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the vector is not resized meanwhile, so no lock
    // is needed. The joins come before the elements are read.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = GlobalVariable::shared(); });
    for (auto& thread : threads) thread.join();
    for (GlobalVariable* instance : seen) EXPECT_EQ(instance, GlobalVariable::shared());

    // Written through one call of shared() and read back through another, which works only if both
    // reach the same record.
    GlobalVariable::shared()->getMetaData()->setInt32(MetaKey::kPitch, 3);
    std::int32_t pitch = 0;
    EXPECT_TRUE(GlobalVariable::shared()->getMetaData()->findInt32(MetaKey::kPitch, &pitch));
    EXPECT_EQ(pitch, 3);
}

}  // namespace
}  // namespace PlimoPlayer
