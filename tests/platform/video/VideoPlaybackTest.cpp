// The player's pictures and sound, played through the manual audio device:
// the test decides when sound is heard, and the pictures must follow.
#include "platform/audio/ManualAudioDevice.h"
#include "platform/graphics/Image.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoPlayerLayer.h"

#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

// Named, so that its helpers stand apart from the other files of the unity build.
namespace playbacktest {

using plat::ManualAudioDevice;
using Status = plat::VideoPlayerItem::Status;

enum class Colour { Red, Green, Blue, White, Black, Other };

const char* nameOf(Colour c) {
    switch (c) {
        case Colour::Red: return "red";
        case Colour::Green: return "green";
        case Colour::Blue: return "blue";
        case Colour::White: return "white";
        case Colour::Black: return "black";
        case Colour::Other: return "other";
    }
    return "";
}

Colour colourOf(unsigned argb) {
    const int r = static_cast<int>((argb >> 16) & 0xff);
    const int g = static_cast<int>((argb >> 8) & 0xff);
    const int b = static_cast<int>(argb & 0xff);
    const auto high = [](int v) { return v > 200; };
    const auto low = [](int v) { return v < 50; };
    if (high(r) && high(g) && high(b)) return Colour::White;
    if (high(r) && low(g) && low(b)) return Colour::Red;
    if (low(r) && high(g) && low(b)) return Colour::Green;
    if (low(r) && low(g) && high(b)) return Colour::Blue;
    if (low(r) && low(g) && low(b)) return Colour::Black;
    return Colour::Other;
}

bool runUntil(const std::function<bool()>& condition) {
    return plat::RunLoop::main().runUntil(condition, test::scaled(std::chrono::seconds(20)));
}

/// Runs the main loop for a while, for what must not happen.
void runFor(std::chrono::milliseconds span) {
    plat::RunLoop::main().runUntil([] { return false; }, span);
}

/// "mvcolours.mp4" in a player shown by a 320x180 layer, played on the
/// manual device.
class VideoPlaybackTest : public testing::Test {
protected:
    void SetUp() override {
        ManualAudioDevice::shared().takePlayed();
        const std::string url = "file://" + test::generatedMedia("mvcolours.mp4").string();
        player_ =
            std::make_shared<plat::VideoPlayer>(plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>(url)));
        plat::Transaction::withoutActions([&] { layer_->setBounds({0, 0, 320, 180}); });
        layer_->setPlayer(player_);
        // Played before enough is read, the item would hold at once in a stall.
        ASSERT_TRUE(
            runUntil([&] { return item().status() == Status::ReadyToPlay && item().isPlaybackLikelyToKeepUp(); }));
        // The sound waits for the first picture; these tests let it sound
        // without turning the main loop.
        ASSERT_TRUE(shows(Colour::Red)) << "the first picture shows before playing";
    }
    void TearDown() override { ManualAudioDevice::shared().takePlayed(); }

    plat::VideoPlayerItem& item() { return *player_->currentItem(); }
    /// The colour drawn in the middle of the picture's upper half, or its lower half.
    Colour upper() { return colourOf(plat::renderLayer(*layer_, 1).pixel(160, 45)); }
    Colour lower() { return colourOf(plat::renderLayer(*layer_, 1).pixel(160, 135)); }
    /// Lets the device play sound until `seconds` are heard, without
    /// running the main loop.
    void hearUntil(double seconds) {
        while (player_->currentTime() < seconds - 1e-9) {
            ASSERT_TRUE(test::waitUntil([] { return ManualAudioDevice::shared().consume(1) == 1; }))
                << "no sound to play at " << player_->currentTime();
        }
    }
    bool shows(Colour colour) {
        return runUntil([&] { return upper() == colour; });
    }

    test::ScopedEnv sink_{"PLIMO_AUDIO_SINK", "manual"};
    std::shared_ptr<plat::VideoPlayer> player_;
    std::shared_ptr<plat::VideoPlayerLayer> layer_ = std::make_shared<plat::VideoPlayerLayer>();
};

TEST_F(VideoPlaybackTest, ThePictureFollowsTheHeardSoundAndStandsUpright) {
    EXPECT_EQ(lower(), Colour::White);
    player_->play();
    struct Step {
        double heard;
        Colour upper;
    };
    for (const Step step : {Step{0.5, Colour::Red}, Step{0.96, Colour::Red}, Step{1.1, Colour::Green},
                            Step{1.96, Colour::Green}, Step{2.1, Colour::Blue}, Step{2.9, Colour::Blue}}) {
        hearUntil(step.heard);
        EXPECT_TRUE(shows(step.upper)) << "at " << step.heard << " s the upper half is " << nameOf(upper());
        EXPECT_EQ(lower(), Colour::White) << "at " << step.heard << " s";
        // Nothing later than what is heard shows.
        runFor(std::chrono::milliseconds(30));
        EXPECT_EQ(upper(), step.upper) << "at " << step.heard << " s";
    }
    const plat::VideoPlaybackCounters counters = player_->counters();
    EXPECT_GT(counters.framesShown, 5u);
    EXPECT_GE(counters.framesDecoded, counters.framesShown + counters.framesDropped);
    EXPECT_EQ(counters.offsets.count, counters.framesShown);
}

TEST_F(VideoPlaybackTest, HearingASecondAtOnceShowsThatSecondsPictureAndCountsTheRestDropped) {
    player_->play();
    hearUntil(1.04);
    EXPECT_EQ(upper(), Colour::Red) << "pictures change only on the main loop";
    ASSERT_TRUE(shows(Colour::Green));
    const plat::VideoPlaybackCounters counters = player_->counters();
    // A second is 25 pictures: only the first, one of those queued when
    // the second had passed and those at its end were shown.
    EXPECT_LE(counters.framesShown, 5u);
    EXPECT_GE(counters.framesDropped, 20u);
}

TEST_F(VideoPlaybackTest, APauseHoldsThePictureAndTheSound) {
    player_->play();
    hearUntil(1.5);
    ASSERT_TRUE(shows(Colour::Green));
    player_->pause();
    const double held = player_->currentTime();
    EXPECT_EQ(ManualAudioDevice::shared().consume(5), 0) << "a paused queue plays nothing";
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(upper(), Colour::Green);
    EXPECT_DOUBLE_EQ(player_->currentTime(), held);
}

TEST_F(VideoPlaybackTest, ASeekWhilePausedShowsTheTargetWithoutPlaying) {
    bool done = false;
    player_->seekToTime(2.5, [&](bool) { done = true; });
    EXPECT_TRUE(shows(Colour::Blue));
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(player_->currentTime(), 2.5);
    EXPECT_EQ(player_->rate(), 0);
    EXPECT_TRUE(ManualAudioDevice::shared().takePlayed().empty());
}

TEST_F(VideoPlaybackTest, TheSoundStartsAtTheSeekTargetNotAtTheKeyFrameBefore) {
    player_->seekToTime(1.5, [](bool) {});
    player_->play();
    ASSERT_TRUE(shows(Colour::Green));
    hearUntil(1.7);
    const std::vector<std::int16_t> played = ManualAudioDevice::shared().takePlayed();
    // Every sample played since the seek counts from the target.
    const double frames = static_cast<double>(played.size()) / 2;
    EXPECT_NEAR(player_->currentTime(), 1.5 + frames / 44100, 1e-6);
    EXPECT_GE(player_->currentTime(), 1.7);
}

TEST_F(VideoPlaybackTest, TheSoundWaitsUntilThePictureAtTheTargetShows) {
    player_->seekToTime(1.5, [](bool) {});
    player_->play();
    // Without the main loop no picture can show, so nothing may sound.
    EXPECT_FALSE(
        test::waitUntil([] { return ManualAudioDevice::shared().consume(1) == 1; }, std::chrono::milliseconds(300)))
        << "the sound ran ahead of the picture";
    ASSERT_TRUE(shows(Colour::Green));
    hearUntil(1.6);
    const plat::VideoPlaybackCounters counters = player_->counters();
    EXPECT_LT(counters.offsets.largestSize, 0.05) << "a picture was drawn out of step with the sound";
}

TEST_F(VideoPlaybackTest, TheToneIsPlayedAtTheVolume) {
    player_->play();
    hearUntil(0.5);
    const std::vector<std::int16_t> full = ManualAudioDevice::shared().takePlayed();
    player_->setVolume(0.5);
    hearUntil(1.0);
    const std::vector<std::int16_t> half = ManualAudioDevice::shared().takePlayed();
    ASSERT_FALSE(full.empty());
    ASSERT_FALSE(half.empty());
    EXPECT_NEAR(test::toneFrequency(full, 44100), 440, 2);
    EXPECT_NEAR(test::toneFrequency(half, 44100), 440, 2);
    const auto peak = [](const std::vector<std::int16_t>& samples) {
        return std::abs(*std::ranges::max_element(samples, {}, [](std::int16_t s) { return std::abs(s); }));
    };
    EXPECT_GT(peak(full), 1000);
    EXPECT_NEAR(static_cast<double>(peak(half)) / peak(full), 0.5, 0.02);
}

TEST_F(VideoPlaybackTest, TheItemEndsWhenEverythingIsHeard) {
    int ends = 0;
    const auto observation = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kVideoPlayerItemDidPlayToEndTimeNotification,
        plat::Value(std::static_pointer_cast<plat::Object>(player_->currentItem())), nullptr,
        [&](const plat::Notification&) { ++ends; });
    player_->play();
    hearUntil(2.9);
    ASSERT_TRUE(shows(Colour::Blue));
    ASSERT_TRUE(runUntil([&] {
        ManualAudioDevice::shared().consume(1);
        return ends == 1;
    }));
    EXPECT_EQ(player_->rate(), 0);
    EXPECT_NEAR(player_->currentTime(), *item().duration(), 1e-9);
    EXPECT_EQ(upper(), Colour::Blue) << "the last picture stays";
}

}  // namespace playbacktest
