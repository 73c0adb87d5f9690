#pragma once

// The shared audio player with the play tasks of a test over real cache
// streams; the test thread runs the main loop, where its notifications are
// delivered.
#include "player/playback/ZQAudioPlayer.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQTovuPlayerManager.h"
#include "support/PlayerStatusPrint.h"
#include "support/StreamPlayTasks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace test {

/// Runs the main loop until everything queued on the main queue so far has run.
inline void drainMain() {
    bool done = false;
    plat::DispatchQueue::main()->async([&] { done = true; });
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(20)))
        << "the main queue never got through";
}

/// Keeps the values posted under a name, on the main thread.
class Posted {
public:
    Posted(std::string name, std::string key) : key_(std::move(key)) {
        subscription_ =
            plat::NotificationCenter::defaultCenter().addObserver(std::move(name), [this](const plat::Notification& n) {
                EXPECT_TRUE(plat::RunLoop::isMainThread());
                EXPECT_TRUE(n.object.isAbsent());
                values.push_back(n.userInfo[key_]);
            });
    }
    std::vector<plat::Value> values;

private:
    std::string key_;
    plat::Subscription subscription_;
};

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZQAudioPlayer::installPlayTaskSource(tasks_);
        PlayingInfo::shared()->clear();
        player_->setPlayerStatus(PlayerStatus::SourceSet);
    }
    // The engine's last reports for a song of this test land before the next
    // test, which shares the player when the tests run in one process.
    void TearDown() override {
        player_->stop();
        const auto& stream = player_->player();
        EXPECT_TRUE(plat::RunLoop::main().runUntil(
            [&] {
                const PlimoPlayer::EngineState state = stream->getStatus();
                return state == PlimoPlayer::EngineState::Idle || state == PlimoPlayer::EngineState::Stopped;
            },
            std::chrono::seconds(20)));
        plat::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
        ZQAudioPlayer::installPlayTaskSource(nullptr);
    }

    TempDir dir_;
    const std::shared_ptr<StreamPlayTasks> tasks_ = std::make_shared<StreamPlayTasks>(dir_.path());
    const std::shared_ptr<ZQAudioPlayer>& player_ = ZQAudioPlayer::shared();
};

}  // namespace test
