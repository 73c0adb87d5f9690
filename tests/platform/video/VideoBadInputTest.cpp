// Damaged, odd and oversized videos, and a sound output that cannot open:
// each gives a status, shows what decoded and plays to its end.
#include "platform/audio/ManualAudioDevice.h"
#include "platform/graphics/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemLog.h"
#include "platform/video/ReadAhead.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoPlayerLayer.h"

#include "support/GeneratedMedia.h"
#include "support/ManualClockScope.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace badinputtest {

using plat::ManualAudioDevice;
using Status = plat::VideoPlayerItem::Status;

std::vector<char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool runUntil(const std::function<bool()>& condition) {
    return plat::RunLoop::main().runUntil(condition, test::scaled(std::chrono::seconds(30)));
}

class VideoBadInputTest : public testing::Test {
protected:
    void SetUp() override { ManualAudioDevice::shared().takePlayed(); }
    void TearDown() override { ManualAudioDevice::shared().takePlayed(); }

    /// Plays `path` in a 320x180 layer to its end: sound is heard as fast
    /// as the device is asked; what has none follows the system clock.
    /// Counts the pictures shown, waiting for the first when `pictures` is
    /// expected (a slow decoder may be passed by the clock); false when it
    /// never ends.
    bool playToEnd(const std::filesystem::path& path, bool expected, Status* status, int* pictures, int* largestWidth) {
        const auto player = std::make_shared<plat::VideoPlayer>(
            plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>("file://" + path.string())));
        const auto layer = std::make_shared<plat::VideoPlayerLayer>();
        layer->setBounds({0, 0, 320, 180});
        layer->setPlayer(player);
        *pictures = 0;
        *largestWidth = 0;
        const auto counting = player->addFrameObserver([&] {
            if (const auto& frame = player->currentFrame()) {
                ++*pictures;
                *largestWidth = std::max(*largestWidth, frame->pixelWidth());
            }
        });
        const auto& item = *player->currentItem();
        if (!runUntil([&] { return item.status() != Status::Unknown; })) return false;
        *status = item.status();
        if (*status == Status::Failed) return true;
        bool ended = false;
        const auto observation = plat::NotificationCenter::defaultCenter().addObserver(
            plat::kVideoPlayerItemDidPlayToEndTimeNotification,
            plat::Value(std::static_pointer_cast<plat::Object>(player->currentItem())), nullptr,
            [&](const plat::Notification&) { ended = true; });
        player->play();
        return runUntil([&] {
            ManualAudioDevice::shared().consume(1);
            if (expected && *pictures == 0) return false;
            // Whatever the damage, the read-ahead stays within its bound.
            EXPECT_LE(item.loadedTimeRanges().empty() ? 0.0 : item.loadedTimeRanges().front().duration,
                      plat::ReadAhead::kMaxSeconds + 1);
            return ended;
        });
    }

    test::ScopedEnv sink_{"PLIMO_AUDIO_SINK", "manual"};
    test::TempDir dir_;
};

TEST_F(VideoBadInputTest, EachDamagedOrOddVideoGivesAStatusShowsWhatDecodedAndEnds) {
    const std::vector<char> colours = readFile(test::generatedMedia("mvcolours.mp4"));
    std::vector<char> cut(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(colours.size() / 2));
    std::vector<char> spliced = colours;
    std::mt19937 random(153);
    // The index comes first: the second third of the file is pictures and sound.
    for (std::size_t i = spliced.size() / 3; i < spliced.size() / 3 + 4096; ++i)
        spliced[i] = static_cast<char>(random());
    writeFile(dir_.path() / "cut.mp4", cut);
    writeFile(dir_.path() / "spliced.mp4", spliced);

    struct Case {
        const char* what;
        std::filesystem::path path;
        bool pictures;
    };
    const std::vector<Case> cases{
        {"cut in the middle", dir_.path() / "cut.mp4", true},
        {"random bytes in its stream", dir_.path() / "spliced.mp4", true},
        {"sound only", test::generatedMedia("tone.m4a"), false},
        {"4096x4096 pictures", test::generatedMedia("mvhuge.mp4"), true},
    };
    for (const Case& c : cases) {
        Status status = Status::Unknown;
        int pictures = 0;
        int largestWidth = 0;
        ASSERT_TRUE(playToEnd(c.path, c.pictures, &status, &pictures, &largestWidth)) << c.what << ": never ended";
        EXPECT_EQ(status, Status::ReadyToPlay) << c.what;
        if (c.pictures) {
            EXPECT_GT(pictures, 0) << c.what;
            EXPECT_LE(largestWidth, 320) << c.what << ": converted at the size shown, whatever the source";
        } else {
            EXPECT_EQ(pictures, 0) << c.what;
        }
    }
}

TEST_F(VideoBadInputTest, ASoundOutputThatCannotOpenLeavesThePictureOnTheClockAndSaysSoOnce) {
    const test::ScopedEnv broken{"PLIMO_AUDIO_SINK", "wav:/nonexistent-folder/mv-sound.wav"};
    // The pictures follow the system clock, which the test moves a frame at
    // a time: a decoder slowed by a loaded machine is waited for, not
    // overtaken.
    test::ManualClockScope clock;
    constexpr double kFrame = 1.0 / 25;
    constexpr int kFrames = 75;
    constexpr double kCreep = 0.00002;
    std::mutex mutex;
    std::vector<std::string> lines;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) {
        const std::lock_guard lock(mutex);
        if (line.find("without sound") != std::string::npos) lines.push_back(line);
    });
    const auto player = std::make_shared<plat::VideoPlayer>(plat::VideoPlayerItem::create(
        std::make_shared<plat::VideoAsset>("file://" + test::generatedMedia("mvcolours.mp4").string())));
    const auto layer = std::make_shared<plat::VideoPlayerLayer>();
    layer->setBounds({0, 0, 320, 180});
    layer->setPlayer(player);
    int pictures = 0;
    const auto counting = player->addFrameObserver([&] {
        if (player->currentFrame()) ++pictures;
    });
    const auto& item = *player->currentItem();
    ASSERT_TRUE(runUntil([&] { return item.status() != Status::Unknown; }));
    ASSERT_EQ(item.status(), Status::ReadyToPlay);
    bool ended = false;
    const auto observation = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kVideoPlayerItemDidPlayToEndTimeNotification,
        plat::Value(std::static_pointer_cast<plat::Object>(player->currentItem())), nullptr,
        [&](const plat::Notification&) { ended = true; });
    player->play();
    // Frame k is due from k frames on. The decoder converts and queues each
    // picture before it decodes the next: once frame k + 1 has been decoded,
    // the clock moves to the middle of frame k's turn, then creeps on within
    // it, so that the presentation timer fires again, until the picture
    // shows.
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_TRUE(runUntil([&] {
            return player->counters().framesDecoded > static_cast<std::uint64_t>(std::min(frame + 1, kFrames - 1)) ||
                   ended;
        })) << "frame "
            << frame << " was never decoded";
        const double turnEnd = (frame + 1) * kFrame - 0.002;
        clock.advance((frame + 0.5) * kFrame - player->currentTime());
        const int before = pictures;
        ASSERT_TRUE(runUntil([&] {
            if (pictures > before || ended) return true;
            if (player->currentTime() + kCreep < turnEnd) clock.advance(kCreep);
            return false;
        })) << "no picture at "
            << player->currentTime() << " s";
    }
    EXPECT_EQ(pictures, kFrames) << "every picture in its turn";
    clock.advance(kFrame);
    EXPECT_TRUE(runUntil([&] { return ended; })) << "the clip did not end on the clock";
    EXPECT_TRUE(ManualAudioDevice::shared().takePlayed().empty());
    EXPECT_TRUE(test::waitUntil([&] {
        const std::lock_guard lock(mutex);
        return !lines.empty();
    }));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace badinputtest
