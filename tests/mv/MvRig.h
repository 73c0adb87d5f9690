#pragma once

// A music-video controller with its neighbours recorded: the view's
// reports, the download side's requests, the filed mails, a manual clock and
// the song player's shell, with no sound output.
#include "mv/player/MvPlayerController.h"
#include "platform/runloop/RunLoop.h"
#include "player/RecordingPlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "service/statistics/Mail.h"

#include "support/ManualClockScope.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mvtest {

/// Notes each report as text: "status N", "position P/D", "cache C/D",
/// "buffering YES|NO"; only on the main thread.
class RecordingView final : public MvPlayBackProtocol {
public:
    void updatePosition(double positionMs, double durationMs) override {
        note("position " + std::to_string(positionMs) + "/" + std::to_string(durationMs));
        positions.push_back(positionMs);
        durations.push_back(durationMs);
    }
    void playbackStatus(MvPlayBackStatus status) override {
        note("status " + std::to_string(static_cast<std::uint64_t>(status)));
        statuses.push_back(status);
    }
    void updateCachePosition(double cacheMs, double durationMs) override {
        note("cache " + std::to_string(cacheMs) + "/" + std::to_string(durationMs));
        caches.push_back(cacheMs);
    }
    void playBuffering(bool buffering) override {
        note(buffering ? "buffering YES" : "buffering NO");
        bufferings.push_back(buffering);
    }

    std::vector<std::string> calls;
    std::vector<MvPlayBackStatus> statuses;
    std::vector<double> positions;
    std::vector<double> durations;
    std::vector<double> caches;
    std::vector<bool> bufferings;

private:
    void note(std::string call) {
        EXPECT_TRUE(plat::RunLoop::isMainThread()) << call;
        calls.push_back(std::move(call));
    }
};

/// Answers a set address (or none) and notes what it was asked, from
/// whichever thread asks.
class TestDownloads final : public MvDownloadSide {
public:
    void playMV(const std::string& hash, const std::string& filePath, const std::string& fileName, bool speedUp,
                AddressBlock completion) override {
        std::optional<std::string> url;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(hash + " " + fileName + (speedUp ? " speed-up" : "") +
                                (filePath.empty() ? "" : " from " + filePath));
            url = address_;
        }
        completion(url);
    }
    void stopPreviousPlayingTask() override {
        const std::lock_guard lock(mutex_);
        ++stops_;
    }

    void answer(std::optional<std::string> url) {
        const std::lock_guard lock(mutex_);
        address_ = std::move(url);
    }
    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    int stops() const {
        const std::lock_guard lock(mutex_);
        return stops_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> address_;
    std::vector<std::string> requests_;
    int stops_ = 0;
};

inline const std::string kHash = "0123456789abcdef0123456789ABCDEF";

class MvRig {
public:
    MvRig() {
        setSongStatus(0);
        controller->setBackProtocol(view);
    }
    ~MvRig() { setSongStatus(0); }

    static void setSongStatus(std::uint64_t status) {
        const auto& info = PlayingInfo::shared();
        const std::lock_guard lock(*info);
        info->playStatus = status;
    }

    /// Runs the main loop until `condition` holds; false at the deadline.
    static bool runUntil(const std::function<bool()>& condition) {
        return plat::RunLoop::main().runUntil(condition, test::scaled(std::chrono::seconds(20)));
    }
    /// Runs what the main queue holds now, and what that queues.
    static void drain() {
        for (int i = 0; i < 20; ++i) plat::RunLoop::main().runOnce();
    }
    /// Moves the manual clock in steps, running the main loop after each.
    void advance(double seconds, double step = 0.1) {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock.advance(step);
            drain();
        }
    }
    bool heardStatus(MvPlayBackStatus status) const { return std::ranges::count(view->statuses, status) > 0; }
    /// Plays `url` as the address of `hash` and waits until it is loaded.
    void load(const std::string& url, MvQuality quality = MvQuality::kBase, const std::string& ext = "mp4",
              const std::string& hash = kHash) {
        downloads->answer(url);
        bool loaded = false;
        controller->playWithHash(hash, ext, "", "name", 0, false, quality, [&loaded] { loaded = true; });
        ASSERT_TRUE(runUntil([&] { return loaded; }));
    }
    /// The one record filed, or a failure.
    plat::Dictionary onlyRecord() const {
        EXPECT_EQ(mails.size(), 1u);
        return mails.empty() ? plat::Dictionary{} : mails.front()->json();
    }

    // Played without sound, the video follows the manual clock.
    test::ScopedEnv noSound{"PLIMO_AUDIO_SINK", "wav:/nonexistent-folder/mv-sound.wav"};
    test::ManualClockScope clock;
    test::ScopedPlayerShell shell;
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
    std::shared_ptr<TestDownloads> downloads = std::make_shared<TestDownloads>();
    std::vector<std::shared_ptr<Mail>> mails;
    std::shared_ptr<MvPlayerController> controller = MvPlayerController::create(
        {downloads, [this](std::shared_ptr<Mail> mail) { mails.push_back(std::move(mail)); }});
};

}  // namespace mvtest
