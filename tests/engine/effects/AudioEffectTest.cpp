/*
 * Tests the engine's effect base class through a probe subclass that logs each hook it is called
 * on. Tests drive open, setParameter, run and flush, then compare the log, the applied values, the
 * return codes and the audio block. Together they pin the life cycle: a record set before open is
 * kept and replayed at open, one set while open is applied at once, and an effect that is not open
 * passes audio through. The rest covers the factory's type numbers, the deep copy of parameter
 * records, and the exclusion between parameter changes and processing on two threads.
 */
#include "Signal.h"

#include "engine/core/Allocation.h"
#include "engine/effects/AudioEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

/// Records what the framework asks of it. Applying a record remembers its
/// first value; processing negates the block in place, or hands out a new
/// four-byte buffer when `newBuffer` is set.
class ProbeEffect : public AudioEffect {
public:
    const char* name() const override { return "Probe"; }

    // These expose protected state of the base class, which a test could not read or set from
    // outside.
    bool inited() const { return mInited; }
    bool endOfStream() const { return mEndOfStream; }
    void markEndOfStream() { mEndOfStream = true; }
    int historySize() { return mParams.size(); }

    // The hooks return these as they stand, so a test can make the next open fail with a code of
    // its choice.
    int initResult = 0;
    int reinitResult = 0;
    bool newBuffer = false;
    std::vector<std::string> calls;
    std::vector<int32_t> applied;
    // Atomic because one thread sets it inside process while another reads it inside
    // applyParameter.
    std::atomic<bool> processing{false};
    std::atomic<bool> overlapped{false};

protected:
    int init(int sampleRate, int channels) override {
        calls.push_back("init " + std::to_string(sampleRate) + " " + std::to_string(channels));
        return initResult;
    }
    int reinit(int sampleRate, int channels) override {
        calls.push_back("reinit " + std::to_string(sampleRate) + " " + std::to_string(channels));
        return reinitResult;
    }
    // The value sits behind the psize key bytes, so with a four-byte key it is read from offset 4.
    // It goes through memcpy because data is a char pointer with no promise of int32_t alignment.
    // A null record or null data fails before anything is recorded.
    int applyParameter(const effect_param_t* record) override {
        if (processing) overlapped = true;
        if (record == nullptr || record->data == nullptr) return -1;
        int32_t value = 0;
        std::memcpy(&value, record->data + record->psize, sizeof value);
        applied.push_back(value);
        return 0;
    }
    // On the in-place path the out-pointers are left alone, so what the caller sees in them was
    // set by the base class. Negating -32768 gives 32768 as an int, which the cast wraps back to
    // -32768.
    int process(short* in, int size, char** out, int* outSize) override {
        processing = true;
        calls.push_back("process");
        if (newBuffer) {
            *out = static_cast<char*>(::operator new(4));
            std::memset(*out, 0x7f, 4);
            *outSize = 4;
        } else {
            for (int i = 0; i < size / 2; ++i) in[i] = static_cast<short>(-in[i]);
        }
        processing = false;
        return 0;
    }
    // 7 differs from the 0 and -1 used elsewhere, so a test can tell that flush hands on this very
    // result.
    int reset() override {
        calls.push_back("reset");
        return 7;
    }
    // Logs the stored flag next to the requested one. The expected text "enable off was on"
    // therefore also pins that the hook runs before the flag changes.
    void onEnableChanged(bool enabled) override {
        calls.push_back(std::string("enable ") + (enabled ? "on" : "off") + " was " + (mEnabled ? "on" : "off"));
    }
    // Only logs, then delegates, so the bypass behaviour under test is still that of the base
    // class.
    int processDisabled(short* in, int size, char** out, int* outSize) override {
        calls.push_back("disabled");
        return AudioEffect::processDisabled(in, size, out, outSize);
    }
};

// Both ends are included: range(5, 20) has 16 values.
std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> values;
    for (int32_t v = first; v <= last; ++v) values.push_back(v);
    return values;
}

// The expected result depends on the state of the effect: 0 once it is open, -1 while the record
// can only be stored.
void setValue(AudioEffect& effect, int32_t value, int expected) {
    const ParamRecord record({0}, {value});
    EXPECT_EQ(effect.setParameter(record.get()), expected) << value;
}

TEST(AudioEffectFactory, MakesTheBuiltTypesAndNothingForOtherNumbers) {
    struct Built {
        EffectType type;
        std::int32_t number;  // what callers outside the engine know it by
        std::string name;
    };
    // Names need not be unique: numbers 5 and 14 both report "SoundTouch". The effect must still
    // return the type it was asked for, which the effectType check pins.
    const Built built[] = {{EffectType::IIREqualizer, 0, "IIREqualizer"},
                           {EffectType::Bass, 1, "BassEffect"},
                           {EffectType::Surround, 2, "Surround"},
                           {EffectType::Reverb, 3, "EnvironmentalReverb"},
                           {EffectType::Equalize, 4, "Equalizer"},
                           {EffectType::SoundTouch, 5, "SoundTouch"},
                           {EffectType::BassBoost, 6, "BassBoost"},
                           {EffectType::OldSurround, 7, "OldSurround"},
                           {EffectType::VolumeBoost, 8, "VolumeBoost"},
                           {EffectType::Acappella, 10, "AcappellaEffect"},
                           {EffectType::Shift, 11, "ShiftEffect"},
                           {EffectType::Stage, 12, "StageEffect"},
                           {EffectType::Electric, 13, "ElectricEffect"},
                           {EffectType::SoundTouchAlias, 14, "SoundTouch"},
                           {EffectType::KrAIT3D, 15, "KrAIT3DEffect"},
                           {EffectType::Iireq10, 18, "Iireq10Effect"},
                           {EffectType::Denoiser, 101, "DenoiserEffect"},
                           {EffectType::DRC, 102, "DRCEffect"},
                           {EffectType::AGC, 104, "AGCEffect"}};
    std::set<std::int32_t> numbers;
    for (const auto& [type, number, name] : built) {
        EXPECT_EQ(static_cast<std::int32_t>(type), number) << name;
        const auto effect = AudioEffect::create(type);
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_EQ(effect->effectType(), type) << name;
        EXPECT_EQ(std::string(effect->name()), name);
        numbers.insert(number);
    }
    // The sweep covers 113 numbers, both ends included. Leaving out the 19 in the table, 94 must
    // give null, among them the gaps 9, 16, 17, 100 and 103.
    for (std::int32_t number = -2; number <= 110; ++number) {
        if (numbers.contains(number)) continue;
        EXPECT_EQ(AudioEffect::create(static_cast<EffectType>(number)), nullptr) << number;
    }
}

// The end-of-stream mark is set beforehand to show that a refused open returns before it would
// clear the mark, as a successful one does.
TEST(AudioEffect, OpenRefusesNonPositiveFormatsAndChangesNothing) {
    for (const auto& [rate, channels] : std::vector<std::pair<int, int>>{{0, 2}, {44100, 0}, {-1, 2}, {44100, -2}}) {
        ProbeEffect effect;
        effect.markEndOfStream();
        EXPECT_EQ(effect.open(rate, channels), -1);
        EXPECT_FALSE(effect.inited());
        EXPECT_TRUE(effect.endOfStream());
        EXPECT_TRUE(effect.calls.empty());
    }
}

TEST(AudioEffect, FirstOpenInitsLaterOpensReinitAndAFailedReinitBypasses) {
    ProbeEffect effect;
    EXPECT_EQ(effect.open(44100, 2), 0);
    EXPECT_EQ(effect.open(48000, 1), 0);
    // A failed reinit also drops the inited state. That is why the last open below goes through
    // init again, the fourth entry in the log, and not through reinit.
    effect.reinitResult = -5;
    EXPECT_EQ(effect.open(22050, 2), -5);
    EXPECT_FALSE(effect.inited());

    // The block comes back unchanged and the log below has no "process" or "disabled" entry, so
    // the bypass calls no hook at all.
    Pcm block{100, -200};
    test::runInPlace(effect, block);
    EXPECT_EQ(block, (Pcm{100, -200}));

    EXPECT_EQ(effect.open(22050, 2), 0);
    EXPECT_EQ(effect.calls,
              (std::vector<std::string>{"init 44100 2", "reinit 48000 1", "reinit 22050 2", "init 22050 2"}));
}

// After a failed init the effect acts as if never opened: the record is stored but not applied,
// audio passes through, and flush is refused.
TEST(AudioEffect, FailedInitReturnsItsCodeAndLeavesTheEffectBypassed) {
    ProbeEffect effect;
    effect.initResult = -2;
    EXPECT_EQ(effect.open(44100, 2), -2);
    EXPECT_FALSE(effect.inited());
    setValue(effect, 3, -1);
    Pcm block{1, 2};
    test::runInPlace(effect, block);
    EXPECT_EQ(block, (Pcm{1, 2}));
    EXPECT_TRUE(effect.applied.empty());
    EXPECT_EQ(effect.flush(), -1);
}

TEST(AudioEffect, HistoryKeepsTheSixteenNewestAndReplaysThemOldestFirstAtEveryOpen) {
    ProbeEffect effect;
    // Twenty records go into a history of 16, so 1 to 4 fall out and 5 to 20 remain. The second
    // open must replay the same range, which shows that a replay does not use up the history.
    for (int32_t value = 1; value <= 20; ++value) setValue(effect, value, -1);
    EXPECT_TRUE(effect.applied.empty());
    EXPECT_EQ(effect.historySize(), 16);

    EXPECT_EQ(effect.open(44100, 2), 0);
    EXPECT_EQ(effect.applied, range(5, 20));
    EXPECT_EQ(effect.historySize(), 16);

    effect.applied.clear();
    EXPECT_EQ(effect.open(48000, 2), 0);
    EXPECT_EQ(effect.applied, range(5, 20));
}

TEST(AudioEffect, RecordsSetWhileOpenApplyAtOnceAndUnusableOnesLeaveTheHistory) {
    ProbeEffect effect;
    ASSERT_EQ(effect.open(44100, 2), 0);
    setValue(effect, 42, 0);
    EXPECT_EQ(effect.applied, std::vector<int32_t>{42});

    // Refused records still take a place in the history, even the null one: one usable plus two
    // unusable make 3. The next open drops them and keeps only the 42.
    const effect_param_t noData{4, 4, nullptr};
    EXPECT_EQ(effect.setParameter(&noData), -1);
    EXPECT_EQ(effect.setParameter(nullptr), -1);
    EXPECT_EQ(effect.historySize(), 3);

    effect.applied.clear();
    EXPECT_EQ(effect.open(44100, 2), 0);
    EXPECT_EQ(effect.applied, std::vector<int32_t>{42});
    EXPECT_EQ(effect.historySize(), 1);
}

TEST(AudioEffect, CallerKeepsItsRecordAndTheHistoryHoldsACopy) {
    ProbeEffect effect;
    // The first int is the key and the second the value. Changing it to 12 after the call must not
    // reach the stored record, so the replay yields 11.
    int32_t bytes[2] = {0, 11};
    const effect_param_t record{4, 4, reinterpret_cast<char*>(bytes)};
    EXPECT_EQ(effect.setParameter(&record), -1);
    bytes[1] = 12;
    EXPECT_EQ(effect.open(44100, 2), 0);
    EXPECT_EQ(effect.applied, std::vector<int32_t>{11});
}

TEST(AudioEffect, RunRoutesEachKindOfBlock) {
    ProbeEffect effect;
    Pcm block{5, -6};
    test::runInPlace(effect, block);  // not open: untouched, nothing called
    EXPECT_EQ(block, (Pcm{5, -6}));
    EXPECT_TRUE(effect.calls.empty());

    ASSERT_EQ(effect.open(44100, 2), 0);
    effect.calls.clear();
    test::runInPlace(effect, block);
    EXPECT_EQ(block, (Pcm{-5, 6}));

    // Both out-parameters start with junk, so the null pointer and the size seen afterwards must
    // have been written by run.
    char* out = reinterpret_cast<char*>(&block);
    int outSize = -1;
    EXPECT_EQ(effect.run(nullptr, 4, &out, &outSize), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, 4);
    EXPECT_EQ(effect.run(block.data(), 0, &out, &outSize), 0);
    EXPECT_EQ(outSize, 0);

    effect.setEnable(false);
    test::runInPlace(effect, block);
    EXPECT_EQ(block, (Pcm{-5, 6}));
    effect.setEnable(true);
    // The first run processes; the null input and the zero size each go to processDisabled,
    // although the effect is enabled. The run between the two setEnable calls is the third
    // "disabled" entry.
    EXPECT_EQ(effect.calls, (std::vector<std::string>{"process", "disabled", "disabled", "enable off was on",
                                                      "disabled", "enable on was off"}));
    // Out-pointers are optional.
    EXPECT_EQ(effect.run(block.data(), test::byteSize(block), nullptr, nullptr), 0);
    // The block was negated to {-5, 6} by the first run, so a second processing pass restores the
    // starting values.
    EXPECT_EQ(block, (Pcm{5, -6}));
}

TEST(AudioEffect, ANewBufferGoesToTheCaller) {
    ProbeEffect effect;
    effect.newBuffer = true;
    ASSERT_EQ(effect.open(44100, 2), 0);
    Pcm block{1, 2, 3, 4};
    char* out = nullptr;
    int outSize = -1;
    EXPECT_EQ(effect.run(block.data(), test::byteSize(block), &out, &outSize), 0);
    ASSERT_NE(out, nullptr);
    // The size is that of the new buffer, 4 bytes, not that of the 8-byte input block, which stays
    // unmodified.
    EXPECT_EQ(outSize, 4);
    EXPECT_EQ(out[3], 0x7f);
    EXPECT_EQ(block, (Pcm{1, 2, 3, 4}));
    engineRelease(out);
}

TEST(AudioEffect, FlushResetsOnlyAnOpenEffectAndEndOfStreamClearsOnFlushAndOpen) {
    // Flush on an effect that is not open fails with -1 and yet clears the end-of-stream mark;
    // only the reset is skipped.
    ProbeEffect effect;
    effect.markEndOfStream();
    EXPECT_EQ(effect.flush(), -1);
    EXPECT_FALSE(effect.endOfStream());
    effect.markEndOfStream();
    ASSERT_EQ(effect.open(44100, 2), 0);
    EXPECT_FALSE(effect.endOfStream());
    EXPECT_EQ(effect.flush(), 7);
    EXPECT_EQ(effect.calls.back(), "reset");
}

// A host thread sets parameters while this thread runs blocks. The probe raises overlapped if a
// record is applied in the middle of process, so the base class has to serialise the two calls.
// The results are read only after join, when the host thread can no longer write them.
TEST(AudioEffect, ParametersNeverMeetProcessing) {
    ProbeEffect effect;
    ASSERT_EQ(effect.open(44100, 2), 0);
    std::thread host([&] {
        for (int32_t value = 0; value < 2000; ++value) setValue(effect, value, 0);
    });
    Pcm block(64, 1);
    for (int i = 0; i < 2000; ++i) effect.run(block.data(), test::byteSize(block), nullptr, nullptr);
    host.join();
    EXPECT_FALSE(effect.overlapped);
    EXPECT_EQ(effect.applied.size(), 2000u);
}

TEST(EffectParamCopy, RefusesUnusableRecordsAndCopiesUsableOnes) {
    char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The pair {-4, 8} has a positive sum of 4, so checking the total alone would let it through;
    // each size has to be checked for its sign.
    const std::vector<effect_param_t> refused = {
        {4, 4, nullptr}, {0, 0, bytes}, {-4, 8, bytes}, {4, -4, bytes}, {-8, 4, bytes}};
    EXPECT_EQ(AudioEffect::copy_effect_param_t(nullptr), nullptr);
    for (const auto& record : refused) {
        EXPECT_EQ(AudioEffect::copy_effect_param_t(&record), nullptr) << record.psize << " " << record.vsize;
    }

    // One of the two sizes may be zero as long as the total is positive. The copy must hold the
    // same bytes at a different address.
    for (const auto& [psize, vsize] : std::vector<std::pair<int, int>>{{4, 4}, {0, 8}, {8, 0}, {3, 1}}) {
        effect_param_t record{psize, vsize, bytes};
        const EffectParamPtr copy = AudioEffect::copy_effect_param_t(&record);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->psize, psize);
        EXPECT_EQ(copy->vsize, vsize);
        EXPECT_NE(copy->data, bytes);
        EXPECT_EQ(std::memcmp(copy->data, bytes, psize + vsize), 0);
    }
    // Nothing is asserted here: the call just has to accept null and return.
    AudioEffect::free_effect_param_t(nullptr);
}

}  // namespace
}  // namespace PlimoPlayer
