// The effect manager over a recording player on the real controller, with
// the real effects heard through their sound.
#include "player/effects/ZQPlayManager_Effect.h"

#include "engine/effects/SurroundEffect.h"

#include "platform/app/UserDefaults.h"
#include "player/playback/ZQAudioPlayer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include "BassShelf.h"
#include "EqResponse.h"
#include "RecordingPlayer.h"
#include "Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using PlimoPlayer::AudioEffect;
using PlimoPlayer::EffectType;
using test::Pcm;
using test::RecordingPlayer;

namespace {

// Rate at which effects are opened unless a test passes its own.
constexpr int kRate = 44100;

// The order in which the manager makes its effects; types the factory does
// not make yet are skipped.
constexpr EffectType kEffectOrder[] = {EffectType::BassBoost, EffectType::OldSurround, EffectType::VolumeBoost,
                                       EffectType::Iireq10,   EffectType::Surround,    EffectType::Bass,
                                       EffectType::KrAIT3D};

// What a dip from volume 1.0 hands the player.
const std::vector<float> kFullDip = {0.125f, 0.125f, 0.25f, 0.25f, 0.35f, 0.45f,
                                     0.55f,  0.65f,  0.75f, 0.85f, 0.95f, 1.0f};

// Every test gets a fresh manager and recording player. The player keeps the effects, volumes and
// balances it was handed, so the tests can run sound through the very effects the manager
// controls.
class EffectManager : public ::testing::Test {
protected:
    // Registration comes before each test body, because effect() finds an effect only after the
    // manager has added it to the player.
    void SetUp() override { manager->addEffectToPlayer(player); }

    // Opens the effect as an output would, then runs the signal through it
    // in 1024-frame blocks.
    static Pcm played(AudioEffect& effect, Pcm pcm, int rate = kRate) {
        // Opening comes after the settings were made in most tests, so a setting has to survive an
        // open to be heard in the result.
        EXPECT_EQ(effect.open(rate, 2), 0);
        // Counted in samples, not frames: 1024 frames of stereo are 2048 values. The last block
        // may be shorter, so 1200 frames run as 1024 and then 176.
        constexpr size_t kBlock = 1024 * 2;
        for (size_t begin = 0; begin < pcm.size(); begin += kBlock) {
            Pcm part(pcm.begin() + begin, pcm.begin() + std::min(pcm.size(), begin + kBlock));
            test::runInPlace(effect, part);
            std::copy(part.begin(), part.end(), pcm.begin() + begin);
        }
        return pcm;
    }

    // Looks the effect up among those the player was given, so the object returned is the
    // registered one and not a new one of the same type.
    AudioEffect& effect(EffectType type) {
        AudioEffect* const found = player->effect(type);
        EXPECT_NE(found, nullptr) << "type " << static_cast<int>(type);
        return *found;
    }

    // The count covers all volumes since the player was made, not just new ones. A test that waits
    // for a second dip must add the number recorded before it.
    bool waitForVolumes(size_t count) {
        return player->waitForVolumes([&](const std::vector<float>& volumes) { return volumes.size() >= count; });
    }

    // Destroyed after the player's own reference: the manager lets go of the
    // player before it frees the effects that the player's stop flushes.
    std::unique_ptr<ZQPlayManager_Effect> manager = std::make_unique<ZQPlayManager_Effect>();
    // The last member is destroyed first, so this reference must stay declared below the manager.
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
};

// Comparing the raw pointers shows that both calls return the same object, not two equal ones.
TEST(ZQPlayManager_Effect, SharedManagerIsMadeOnce) {
    EXPECT_EQ(ZQPlayManager_Effect::shared().get(), ZQPlayManager_Effect::shared().get());
}

TEST(ZQPlayManager_Effect, StartsEmptyAndSettersWithoutEffectsReachNothing) {
    ZQPlayManager_Effect manager;
    EXPECT_FALSE(manager.useLibAudioEffx() || manager.clearVoice() || manager.dynamicBass() ||
                 manager.krait4Android() || manager.krait3d() || manager.virtualizer());
    EXPECT_EQ(manager.surround(), 0.0);
    EXPECT_EQ(manager.bass(), 0.0);
    EXPECT_EQ(manager.volumeBoostEnergy(), 0.0);
    EXPECT_EQ(manager.balance(), 0.0);
    EXPECT_EQ(manager.eqValue(), nullptr);
    EXPECT_FALSE(manager.playerIsUseLibAudioEffx());

    // No player and no effects: every call finds nothing to reach.
    manager.setEqValue(std::make_shared<EQValue>());
    manager.setSurround(0.5);
    manager.setBass(0.3);
    manager.setVolumeBoostEnergy(80);
    manager.setSurroundParam(0.8, 2.5, 8.0);
    // Both directions are tried for each switch, since turning on and turning off may take
    // different paths to the missing effect.
    for (const bool on : {true, false}) {
        manager.setUseLibAudioEffx(on);
        manager.setClearVoice(on);
        manager.setDynamicBass(on);
        manager.setKrait3d(on);
        manager.setVirtualizer(on);
        manager.setKrait4Android(on);
    }
    manager.setVolume(0.5);
    manager.setBalance(0.25);
    manager.processEffect(nullptr);
    manager.changeDynamicEQ();
    manager.PlayStateChange({});
    // The value is stored even though no effect could take it, and the later setSurroundParam
    // leaves it alone.
    EXPECT_EQ(manager.surround(), 0.5);
}

TEST_F(EffectManager, RegistersEachMadeEffectOnceOnTrackZeroSwitchedOff) {
    std::vector<EffectType> expected;
    for (const EffectType type : kEffectOrder) {
        // The expected list asks the same factory the manager depends on, so a type that cannot be
        // made yet is left out here as well and the order still has to match.
        if (AudioEffect::create(type)) expected.push_back(type);
    }
    std::vector<EffectType> registered;
    for (const auto& [effect, track] : player->effects()) {
        registered.push_back(effect->effectType());
        EXPECT_EQ(track, 0);
    }
    EXPECT_EQ(registered, expected);

    // Off: a block passes bit-exact, whatever the effect was sent.
    const Pcm input = test::noise(2, 4096, 12000, 5);
    // Each effect must pass noise unchanged, sample for sample, right after registration. Noise is
    // a strict input, as almost any processing would alter it.
    for (const auto& [effect, track] : player->effects()) {
        EXPECT_EQ(played(*effect, input), input) << effect->name();
    }

    // A second call, with any player, makes and registers nothing.
    const auto other = std::make_shared<RecordingPlayer>();
    // Neither the new player nor the first one may receive anything: other stays empty, and player
    // keeps the same number of effects.
    manager->addEffectToPlayer(other);
    manager->addEffectToPlayer(player);
    EXPECT_TRUE(other->effects().empty());
    EXPECT_EQ(player->effects().size(), expected.size());
}

TEST_F(EffectManager, SurroundAtHalfWidensByHalfTheDifference) {
    AudioEffect& surround = effect(EffectType::OldSurround);
    Pcm input = test::sine(kRate, 2, 4096, 440.0, 20000.0);
    // Only the left channel carries the tone. Equal channels have no difference, and the effect
    // would leave them as they are.
    test::silence(input, 2, 1);
    manager->setSurround(0.5);
    const Pcm output = played(surround, input);
    for (size_t i = 0; i < input.size(); i += 2) {
        const int left = input[i];
        const int right = input[i + 1];
        // Half strength adds 50 percent of the channel difference, in integers that cut toward
        // zero. With left 20000 and right 0 the result is 30000 and -10000. The clamp keeps
        // results within 16 bits.
        const int wideLeft = std::clamp(left + (left - right) * 50 / 100, -32768, 32767);
        const int wideRight = std::clamp(right + (right - left) * 50 / 100, -32768, 32767);
        ASSERT_EQ(output[i], wideLeft) << i;
        ASSERT_EQ(output[i + 1], wideRight) << i;
    }
    EXPECT_EQ(manager->surround(), 0.5);
}

TEST_F(EffectManager, BassAtPointThreeIsTheShelfOfStrengthSix) {
    // The manager turns 0.3 into strength 6, as 0.3 * 20 = 6, and the expected gain is that of a
    // shelf of this strength at 30 Hz.
    const std::vector<double> expected = test::bassShelfResponse({{kRate, 6, 30.0}});
    ASSERT_EQ(expected.size(), 1u);

    manager->setBass(0.3);
    const Pcm input = test::sine(kRate, 2, 2 * kRate, 30.0, 8000.0);
    const Pcm output = played(effect(EffectType::BassBoost), input);
    for (const int channel : {0, 1}) {
        // Dividing output by input level cancels the loudness of the test tone, so only the gain
        // is left. It may be off by half a percent.
        const double gain = test::rms(output, 2, channel, kRate) / test::rms(input, 2, channel, kRate);
        EXPECT_NEAR(gain, expected[0], expected[0] * 0.005) << "channel " << channel;
    }
}

TEST_F(EffectManager, VolumeBoostRaisesAQuietSineTowardItsTarget) {
    // At 48 kHz a 400 Hz sine of amplitude 1415 has RMS 1000; energy 80
    // aims at 10000, and the first segment after open gets the whole gain.
    constexpr int kBoostRate = 48000;
    // The fraction is dropped on the way to the effect but kept in the stored value: the effect
    // works with 80 while the getter returns 80.7.
    manager->setVolumeBoostEnergy(80.7);
    EXPECT_EQ(manager->volumeBoostEnergy(), 80.7);
    // At 48 kHz one period of 400 Hz is 120 frames, so 1200 frames hold exactly ten periods and
    // the RMS is not skewed by a partial one. The boosted peak of about 14150 does not clip.
    const Pcm input = test::sine(kBoostRate, 2, 1200, 400.0, 1415.0);
    const Pcm output = played(effect(EffectType::VolumeBoost), input, kBoostRate);
    EXPECT_NEAR(test::rms(output, 2, 0) / test::rms(input, 2, 0), 10.0, 0.05);
}

TEST_F(EffectManager, SwitchedOffEffectsPassAudioBitExact) {
    // on must leave the effect audibly working and off must silence it. Both act through the
    // manager, so its thresholds are tested and not just the effect's own switch.
    struct Case {
        const char* what;
        EffectType type;
        std::function<void(ZQPlayManager_Effect&)> on, off;
    };
    // The off values lie just under each threshold, below zero, at zero or are not a number. NaN
    // compares false with everything, so a plain "less than" check would let it through, yet it
    // has to end as off.
    const Case cases[] = {
        {"surround below 0.01", EffectType::OldSurround, [](auto& m) { m.setSurround(0.5); },
         [](auto& m) { m.setSurround(0.004); }},
        {"surround negative", EffectType::OldSurround, [](auto& m) { m.setSurround(1.0); },
         [](auto& m) { m.setSurround(-0.3); }},
        {"bass below 0.05", EffectType::BassBoost, [](auto& m) { m.setBass(0.3); }, [](auto& m) { m.setBass(0.04); }},
        {"bass not a number", EffectType::BassBoost, [](auto& m) { m.setBass(1.0); },
         [](auto& m) { m.setBass(std::numeric_limits<double>::quiet_NaN()); }},
        {"boost 0", EffectType::VolumeBoost, [](auto& m) { m.setVolumeBoostEnergy(80); },
         [](auto& m) { m.setVolumeBoostEnergy(0); }},
        {"boost negative", EffectType::VolumeBoost, [](auto& m) { m.setVolumeBoostEnergy(80); },
         [](auto& m) { m.setVolumeBoostEnergy(-2); }},
    };
    // Unequal channels, or the surround has nothing to widen.
    Pcm input = test::sine(kRate, 2, 8192, 60.0, 3000.0);
    test::silence(input, 2, 1);
    for (const Case& c : cases) {
        AudioEffect& target = effect(c.type);
        c.on(*manager);
        // Without this check a case would pass with an effect that never did anything, and the
        // bit-exact comparison below would prove nothing.
        EXPECT_NE(played(target, input), input) << c.what;
        c.off(*manager);
        EXPECT_EQ(played(target, input), input) << c.what;
        // Live, on an effect that is already open, too.
        c.on(*manager);
        // No open follows this time: played() above left the effect open, so both changes reach it
        // live and the block is run through it directly.
        c.off(*manager);
        Pcm block = input;
        test::runInPlace(target, block);
        EXPECT_EQ(block, input) << c.what << " while open";
    }
}

TEST_F(EffectManager, StoresEachSettingBeforeItsEffectIsTouched) {
    manager->setSurround(0.004);
    manager->setBass(0.04);
    manager->setVolumeBoostEnergy(-1.5);
    // The getters return what was asked for, including values too small or negative to switch an
    // effect on. Nothing is clamped or reset to 0.
    EXPECT_EQ(manager->surround(), 0.004);
    EXPECT_EQ(manager->bass(), 0.04);
    EXPECT_EQ(manager->volumeBoostEnergy(), -1.5);

    // Pairs each setter with its getter so that one loop covers all six. The getter is read right
    // after the setter, with no wait, so the value must not depend on a dip having finished.
    struct Switch {
        std::function<void(bool)> set;
        std::function<bool()> get;
    };
    ZQPlayManager_Effect& m = *manager;
    const Switch switches[] = {
        {[&](bool on) { m.setUseLibAudioEffx(on); }, [&] { return m.useLibAudioEffx(); }},
        {[&](bool on) { m.setClearVoice(on); }, [&] { return m.clearVoice(); }},
        {[&](bool on) { m.setDynamicBass(on); }, [&] { return m.dynamicBass(); }},
        {[&](bool on) { m.setKrait3d(on); }, [&] { return m.krait3d(); }},
        {[&](bool on) { m.setVirtualizer(on); }, [&] { return m.virtualizer(); }},
        {[&](bool on) { m.setKrait4Android(on); }, [&] { return m.krait4Android(); }},
    };
    for (const Switch& s : switches) {
        s.set(true);
        EXPECT_TRUE(s.get());
        s.set(false);
        EXPECT_FALSE(s.get());
    }
    // The answer is false with both names given and with neither.
    EXPECT_FALSE(m.setKrait4AndroidWithVpfAndIrsFile("a.vpf", "b.irs"));
    EXPECT_FALSE(m.setKrait4AndroidWithVpfAndIrsFile(std::nullopt, std::nullopt));
}

TEST_F(EffectManager, EqualiserPresetIsKeptAndAnEqualOneChangesNothing) {
    const auto flat = std::make_shared<EQValue>();
    manager->setEqValue(flat);
    // This compares the pointers, so the manager must keep the caller's own object and not a copy.
    EXPECT_EQ(manager->eqValue(), flat);
    // Its bands were read to be applied.
    EXPECT_TRUE(flat->isValueChange());

    const auto sameAgain = std::make_shared<EQValue>();
    manager->setEqValue(sameAgain);
    // An equal preset in a new object is ignored: the manager still holds the first object, and
    // the flag on the new one shows that its bands were never read.
    EXPECT_EQ(manager->eqValue(), flat);
    EXPECT_FALSE(sameAgain->isValueChange());

    const std::int32_t bands[] = {0, 0, 3, 0, 0, 0, 0, 0, 0, -2};
    const auto shaped = std::make_shared<EQValue>(EQValue::initWithName("Pop", bands));
    manager->setEqValue(shaped);
    EXPECT_EQ(manager->eqValue(), shaped);

    manager->setEqValue(nullptr);
    EXPECT_EQ(manager->eqValue(), nullptr);
    // Clearing twice is allowed, and the second call finds no preset to compare with.
    manager->setEqValue(nullptr);
    EXPECT_EQ(manager->eqValue(), nullptr);
}

TEST_F(EffectManager, EqualiserPresetShapesAToneAndNoPresetPassesBitExact) {
    // Segment 5 is the 1 kHz band: value 100 gives it 12 dB.
    std::vector<double> levels(10, 0.0);
    levels[5] = 12.0;
    // The expected gain is computed for the same band levels at 1000 Hz only, and comes back as a
    // ratio, not in decibels.
    const auto expected = test::eqResponse(R"([{"kind": "core", "set": 4, "rate": 44100, "levels": )" +
                                           test::jsonList(levels) + R"(, "freqs": [1000]}])");
    ASSERT_EQ(expected.size(), 1u);

    const std::int32_t bands[] = {0, 0, 0, 0, 0, 100, 0, 0, 0, 0};
    manager->setEqValue(std::make_shared<EQValue>(EQValue::initWithName("one band", bands)));
    AudioEffect& equaliser = effect(EffectType::Iireq10);
    // The amplitude is a tenth of full scale. 12 dB is about four times, which brings the peak to
    // roughly 13000 and keeps clipping out of the measured gain.
    const Pcm input = test::sine(kRate, 2, kRate / 2, 1000.0, 3276.8);
    const Pcm output = played(equaliser, input);
    for (const int channel : {0, 1}) {
        // The reference ratio is turned into decibels with 20 * log10, about 12 here, so that both
        // sides are in the same unit. A tenth of a decibel is allowed.
        EXPECT_NEAR(test::steadyGainDb(input, output, 2, channel, kRate, 1000.0, kRate / 5),
                    20.0 * std::log10(expected[0][0]), 0.1)
            << "channel " << channel;
    }

    // Removing the preset must switch the equaliser off altogether. With flat bands but still
    // running, its rounding could change some samples.
    manager->setEqValue(nullptr);
    EXPECT_EQ(played(equaliser, input), input);
}

TEST_F(EffectManager, BalanceSplitsBetweenTheChannelsAndRefusesValuesOutsideZeroToOne) {
    struct Case {
        double balance;
        float left, right;
    };
    const Case cases[] = {
        {0.25, 1.0f, 0.5f}, {0.75, 0.5f, 1.0f}, {0.5, 1.0f, 1.0f}, {0.0, 1.0f, 0.0f}, {1.0, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        manager->setBalance(c.balance);
        ASSERT_FALSE(player->balances().empty());
        EXPECT_EQ(player->balances().back(), std::make_pair(c.left, c.right)) << c.balance;
    }
    // Remembered so that the refused values can be shown to have sent nothing to the player.
    const size_t before = player->balances().size();
    for (const double wrong : {1.2, -0.1, std::numeric_limits<double>::quiet_NaN()}) {
        testing::internal::CaptureStdout();
        manager->setBalance(wrong);
        // Flushed before the capture ends, so that text still in the stdio buffer is part of what
        // is compared.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "取值范围有误，正确的为 0 ~ 1\n") << wrong;
    }
    EXPECT_EQ(player->balances().size(), before);
    EXPECT_EQ(manager->balance(), 0.0);
}

TEST_F(EffectManager, VolumeGoesToThePlayer) {
    manager->setVolume(0.3);
    // Exactly one volume arrives, the double narrowed to a float: a plain volume change starts no
    // dip.
    EXPECT_EQ(player->volumes(), std::vector<float>{0.3f});
    EXPECT_EQ(player->volume(), 0.3f);
}

TEST_F(EffectManager, KeptFileNamesComeFromTheUserDefaults) {
    test::TempDir home;
    // Points the player's home at a temporary directory before the defaults are first used here,
    // so the user's own settings are not touched.
    const test::ScopedEnv env("PLIMO_HOME", home.path().string());
    plat::UserDefaults& defaults = plat::UserDefaults::standard();
    defaults.removeObjectForKey("lastKrait4AndroidVpfFile");
    defaults.removeObjectForKey("lastKrait4AndroidIrsFile");

    // Filled in beforehand, so an empty result shows that the call cleared the outputs and did not
    // just leave them as they were.
    std::optional<std::string> vpf = "stale";
    std::optional<std::string> irs = "stale";
    manager->currentKrait4AndroidVpfAndIrsFile(&vpf, &irs);
    EXPECT_EQ(vpf, std::nullopt);
    EXPECT_EQ(irs, std::nullopt);

    defaults.setObject("lastKrait4AndroidVpfFile", "hall.vpf");
    // Either output may be null when the caller wants just one of the names.
    manager->currentKrait4AndroidVpfAndIrsFile(&vpf, nullptr);
    EXPECT_EQ(vpf, "hall.vpf");
    defaults.setObject("lastKrait4AndroidIrsFile", "room.irs");
    manager->currentKrait4AndroidVpfAndIrsFile(nullptr, &irs);
    EXPECT_EQ(irs, "room.irs");
    // The defaults object is shared, so the keys are removed again and do not leak into later
    // tests.
    defaults.removeObjectForKey("lastKrait4AndroidVpfFile");
    defaults.removeObjectForKey("lastKrait4AndroidIrsFile");
}

// What the audio player does with a filter chosen from its menu: every
// effect off, then the chosen one on. Dynamic bass goes off with the others;
// otherwise choosing clear voice, or nothing, after it would leave it on.
void chooseFilter(ZQPlayManager_Effect& m, std::optional<AudioFilterTag> tag) {
    m.setUseLibAudioEffx(false);
    m.setClearVoice(false);
    m.setDynamicBass(false);
    m.setBass(0.0);
    m.setKrait3d(false);
    m.setVirtualizer(false);
    m.setKrait4Android(false);
    m.setEqValue(nullptr);
    // An empty optional equals no tag, so with std::nullopt neither line applies and everything
    // stays off.
    if (tag == AudioFilterTag::DynamicBass) m.setDynamicBass(true);
    if (tag == AudioFilterTag::ClearVoice) m.setClearVoice(true);
}

TEST_F(EffectManager, MenuTagsLeaveExactlyTheChosenBassModeAlsoAfterAReopen) {
    AudioEffect& bass = effect(EffectType::Bass);
    // Opened before any filter is chosen, so the modes arrive at an effect that is already
    // running.
    ASSERT_EQ(bass.open(kRate, 2), 0);
    const Pcm input = test::noise(2, kRate / 2, 12000, 21);
    // An effect opened with exactly these modes on.
    const auto expected = [&](bool dynamicBass, bool clearVoice) {
        auto reference = AudioEffect::create(EffectType::Bass);
        EXPECT_EQ(reference->open(kRate, 2), 0);
        // Parameter 0 carries dynamic bass and parameter 1 clear voice. Both are always sent, so
        // the reference has the unwanted mode explicitly off.
        const test::ParamRecord modes({0, 1}, {dynamicBass, clearVoice});
        reference->setParameter(modes.get());
        Pcm pcm = input;
        test::runInPlace(*reference, pcm);
        return pcm;
    };
    struct Case {
        const char* what;
        std::optional<AudioFilterTag> tag;
        bool dynamicBass, clearVoice;
    };
    // The order matters, because all cases share one effect. Clear voice follows dynamic bass once
    // and nothing once, so a mode left over from the choice before would show in the sound.
    for (const Case c :
         {Case{"dynamic bass", AudioFilterTag::DynamicBass, true, false},
          Case{"clear voice", AudioFilterTag::ClearVoice, false, true}, Case{"nothing", std::nullopt, false, false},
          Case{"clear voice again", AudioFilterTag::ClearVoice, false, true}}) {
        // Counted before the choice is made, since the dip may begin as soon as the mode is set.
        // The wait below then needs twelve more volumes.
        const size_t volumes = player->volumes().size();
        chooseFilter(*manager, c.tag);
        EXPECT_EQ(manager->dynamicBass(), c.dynamicBass);
        EXPECT_EQ(manager->clearVoice(), c.clearVoice);
        if (!c.tag) {
            EXPECT_EQ(played(bass, input), input) << "no filter leaves the effect off";
            continue;
        }
        // Switched on behind the dip.
        ASSERT_TRUE(waitForVolumes(volumes + kFullDip.size())) << c.what;
        const Pcm want = expected(c.dynamicBass, c.clearVoice);
        // Makes sure the chosen mode really alters the noise. Otherwise an effect that stayed off
        // would match as well.
        ASSERT_NE(want, input);
        // Live, from a flush that starts it over...
        ASSERT_EQ(bass.flush(), 0);
        Pcm live = input;
        test::runInPlace(bass, live);
        EXPECT_EQ(live, want) << c.what;
        // ...and after a re-open that replays its history.
        EXPECT_EQ(bass.open(kRate, 2), 0);
        Pcm reopened = input;
        test::runInPlace(bass, reopened);
        EXPECT_EQ(reopened, want) << c.what << " after a re-open";
    }
}

TEST_F(EffectManager, DipSwitchesTheEffectOnAndFadesTheVolumeBackIn) {
    AudioEffect& boost = effect(EffectType::BassBoost);
    manager->setBass(1.0);
    // Bass 1.0 corresponds to strength 20. The effect keeps that value while it is off, which
    // gives the dip something audible to switch on.
    manager->setBass(0.0);  // off, with strength 20 still in its history
    const Pcm input = test::sine(kRate, 2, 4096, 60.0, 3000.0);
    ASSERT_EQ(played(boost, input), input);

    manager->processEffect(&boost);
    ASSERT_TRUE(waitForVolumes(kFullDip.size()));
    // From volume 1.0 the dip holds 1/8 for two steps and 1/4 for two, then climbs from 0.35 to
    // 0.95 in steps of 0.1 and ends at 1.0, twelve in all. The exact match also shows that the two
    // setBass calls sent no volume.
    EXPECT_EQ(player->volumes(), kFullDip);
    EXPECT_NE(played(boost, input), input);
}

TEST_F(EffectManager, LibAudioEffxSwitchesTheDelaySurroundOnWithTheParametersItWasSent) {
    auto& surround = dynamic_cast<PlimoPlayer::SurroundEffect&>(effect(EffectType::Surround));
    Pcm input(size_t(kRate / 10) * 2, 0);
    // A single loud frame in both channels, followed by silence, makes any delay readable as the
    // position at which it comes out.
    input[0] = input[1] = 20000;
    ASSERT_EQ(played(surround, input), input);

    manager->setUseLibAudioEffx(true);
    ASSERT_TRUE(waitForVolumes(kFullDip.size()));
    // Read after the dip has finished, because the effect is switched on during it, and before
    // played() opens the effect again.
    const PlimoPlayer::SurroundProcessor& processor = *surround.processor();
    EXPECT_TRUE(processor.delay().enabled());
    // 921 frames at 44100 Hz are about 20.9 ms.
    EXPECT_EQ(processor.delay().delayFrames(), 921);
    EXPECT_TRUE(processor.leveller().enabled());
    EXPECT_FLOAT_EQ(processor.leveller().inverseRatio(), 1.0f / 3.5f);
    // Heard: the impulse leaves the leveller's limiters 255 frames late on
    // the left, and 921 frames later still on the right.
    const Pcm output = played(surround, input);
    // Finds the first frame in which the channel exceeds 1000, well below the impulse of 20000,
    // and gives -1 when there is none. The result is a frame number, not a sample index.
    const auto firstHeard = [&](size_t channel) {
        for (size_t f = 0; f < output.size() / 2; ++f) {
            if (std::abs(output[2 * f + channel]) > 1000) return int(f);
        }
        return -1;
    };
    EXPECT_EQ(firstHeard(0), 255);
    // The sum is 1176 frames, which fits well inside the 4410 frames of input.
    EXPECT_EQ(firstHeard(1), 255 + 921);

    manager->setUseLibAudioEffx(false);
    EXPECT_EQ(played(surround, input), input);
}

TEST_F(EffectManager, DipFollowsAVolumeChangeMadeDuringIt) {
    // The hook acts as a user moving the volume in the middle of the fade. The value it sets is
    // not 0.35, so its own change cannot set it off again.
    player->onVolume = [this](float volume) {
        if (volume == 0.35f) player->setVolume(0.5f);
    };
    manager->processEffect(&effect(EffectType::BassBoost));
    // After the change to 0.5 the fade goes on with 0.45. The next step, 0.55, would be above the
    // new volume, so the dip ends at 0.5 and does not climb back to 1.0.
    const std::vector<float> expected = {0.125f, 0.125f, 0.25f, 0.25f, 0.35f, 0.5f, 0.45f, 0.5f};
    ASSERT_TRUE(waitForVolumes(expected.size()));
    EXPECT_EQ(player->volumes(), expected);
    EXPECT_EQ(player->volume(), 0.5f);
}

TEST_F(EffectManager, NewerDipRestoresTheCancelledOnesVolumeFirst) {
    // The count outlives this body: the dip still calls back while the
    // fixture destroys the manager.
    auto seen = std::make_shared<std::atomic<int>>(0);
    // The lambda holds its own reference to the counter, and only the first volume starts the
    // second dip. Without that limit every step would start another one.
    player->onVolume = [this, seen](float) {
        // Right after the first dip's first step, as a second switch would.
        if (++*seen == 1) manager->processEffect(&effect(EffectType::BassBoost));
    };
    manager->processEffect(&effect(EffectType::BassBoost));
    // The first dip gets out one step, 0.125, and then has to put back 1.0. If it did not, the
    // second dip would take 0.125 for the normal volume and fade back only to that.
    std::vector<float> expected = {0.125f, 1.0f};
    expected.insert(expected.end(), kFullDip.begin(), kFullDip.end());
    ASSERT_TRUE(waitForVolumes(expected.size()));
    EXPECT_EQ(player->volumes(), expected);
}

TEST_F(EffectManager, QuickSwitchesEndAtTheVolumeFoundBeforeTheFirst) {
    // Sets a known starting volume and adds one entry to the recording, which is taken off again
    // before the first dip is examined.
    manager->setVolume(1.0);
    manager->processEffect(&effect(EffectType::OldSurround));
    manager->processEffect(&effect(EffectType::BassBoost));
    // The first dip ran a few steps and restored the volume, or never ran;
    // the second one runs whole.
    ASSERT_TRUE(player->waitForVolumes([](const std::vector<float>& volumes) {
        // Waits for the leading 1.0 plus a whole dip, and compares from the end, because the
        // number of steps the first dip managed is not fixed.
        return volumes.size() >= kFullDip.size() + 1 &&
               std::equal(kFullDip.rbegin(), kFullDip.rend(), volumes.rbegin());
    }));
    std::vector<float> first = player->volumes();
    first.erase(first.begin());
    // What remains belongs to the first dip. A recording of 1.0, 0.125, 0.125, 1.0 and a whole dip
    // leaves 0.125, 0.125, 1.0 here, and a dip that never ran leaves nothing.
    first.resize(first.size() - kFullDip.size());
    if (!first.empty()) {
        EXPECT_EQ(first.back(), 1.0f);
        first.pop_back();
        // With the restored 1.0 removed, the rest must be the beginning of an ordinary dip,
        // however short.
        EXPECT_TRUE(std::equal(first.begin(), first.end(), kFullDip.begin())) << first.size();
    }
    EXPECT_EQ(player->volume(), 1.0f);
}

TEST_F(EffectManager, VirtualizerCancelsARunningDip) {
    // Switches the virtualizer on from inside the dip's first step, so the cancellation always
    // falls at the same point.
    player->onVolume = [this](float volume) {
        if (volume == 0.125f) manager->setVirtualizer(true);
    };
    manager->processEffect(&effect(EffectType::BassBoost));
    // Uncancelled, the dip would hold 1/8 of the volume for a second step.
    ASSERT_TRUE(waitForVolumes(2));
    // The second entry is the restored volume. Cancelling must not leave the player at 1/8, and
    // the virtualizer itself starts no dip in these two entries.
    EXPECT_EQ(player->volumes(), (std::vector<float>{0.125f, 1.0f}));
}

}  // namespace
