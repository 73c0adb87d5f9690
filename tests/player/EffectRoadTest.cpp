// The whole effect road: every effect the effect manager makes, switched on
// with the player's settings, on a generated song played through the real
// play controller and audio output into the WAV sink.
#include "engine/effects/KrAIT3DEffect.h"
#include "player/core/ZQCorePlayerListener.h"
#include "player/core/ZQCorePlayerManager.h"
#include "player/effects/ZQPlayManager_Effect.h"
#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "RecordingDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Keeps the effects the manager registers, to wait for the 3D renderer.
class EffectCatchingPlayer : public ZQCorePlayerManager {
public:
    bool addAudioEffect(PlimoPlayer::AudioEffect* effect, std::int32_t trackIndex) override {
        caught.push_back(effect);
        return ZQCorePlayerManager::addAudioEffect(effect, trackIndex);
    }
    std::vector<PlimoPlayer::AudioEffect*> caught;
};

struct RoadPlay {
    std::vector<test::PlayerReport> messages;
    std::vector<char> played;
};

RoadPlay playThroughTheRoad(const std::filesystem::path& song, bool withEffects) {
    test::TempDir dir;
    const auto wav = dir / "played.wav";
    const auto delegate = std::make_shared<test::MessageRecorder>();
    PlimoPlayer::ZQCorePlayerListener listener(delegate);
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        const auto player = std::make_shared<EffectCatchingPlayer>();
        ZQPlayManager_Effect manager;
        player->setListener(&listener);
        if (withEffects) {
            manager.addEffectToPlayer(player);
            const std::int32_t bands[] = {4, 3, 1, 0, -1, -2, 0, 2, 3, 4};
            manager.setEqValue(std::make_shared<EQValue>(EQValue::initWithName("road", bands)));
            manager.setSurround(0.5);
            manager.setBass(0.3);
            manager.setVolumeBoostEnergy(80);
            manager.setDynamicBass(true);
            manager.setClearVoice(true);
            manager.setUseLibAudioEffx(true);
            manager.setKrait3d(true);
            EXPECT_EQ(player->caught.size(), 7u);
            for (PlimoPlayer::AudioEffect* effect : player->caught) {
                auto* const krait = dynamic_cast<PlimoPlayer::KrAIT3DEffect*>(effect);
                if (krait != nullptr) {
                    EXPECT_TRUE(test::waitUntil([&] { return krait->hasRenderer(); }));
                }
            }
        }
        EXPECT_EQ(player->setDataSourceWithPath(song.string(), ZQCorePlayerManager::kTypeSong), 0);
        player->prepareAsync();
        player->start();
        EXPECT_TRUE(delegate->waitFor(PlimoPlayer::Report::of(PlimoPlayer::ReportMessage::Completed), 30s))
            << "the song did not play to its end";
        player->stop();
    }
    return {delegate->messages(), test::wavData(wav)};
}

TEST(EffectRoad, EverySwitchedOnEffectPlaysTheSongToItsEndWithoutLongClipping) {
    const auto song = test::generatedMedia("noise.flac");
    const RoadPlay plain = playThroughTheRoad(song, false);
    const RoadPlay road = playThroughTheRoad(song, true);
    EXPECT_EQ(road.messages, plain.messages);

    // The 3D effect keeps under two rendered blocks back at the end.
    ASSERT_GT(plain.played.size(), 44100u * 4);
    const long lag = long(plain.played.size()) - long(road.played.size());
    EXPECT_GE(lag, 0);
    EXPECT_LT(lag, 2 * 512);

    // The limiters keep the peaks below full scale; at most a sample or
    // two of a rounding may touch it.
    const std::vector<std::int16_t> samples = test::samplesOf(road.played);
    size_t longestRun = 0;
    for (int channel = 0; channel < 2; ++channel) {
        size_t run = 0;
        for (size_t i = size_t(channel); i < samples.size(); i += 2) {
            run = std::abs(int(samples[i])) >= 32767 ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    EXPECT_LE(longestRun, 2u);
    EXPECT_NE(samples, test::samplesOf(plain.played)) << "the effects were heard";
}

}  // namespace
