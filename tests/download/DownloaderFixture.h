#pragma once

// What the downloader tests share: a real centre on 127.0.0.1 whose tracker
// is the python stub, a downloader on it, and an observer that records the
// downloader's notifications on the main thread.
#include "CentreFixture.h"
#include "TrackerFixture.h"

#include "download/center/ZQDownloadCenter.h"
#include "download/downloader/Downloader.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "support/Wait.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace test {

/// Every downloader notification, in the order the main thread heard them.
class NotificationRecorder {
public:
    NotificationRecorder() {
        for (const char* name :
             {"MusicDownloadManagerDownloadStartNotification", "MusicDownloadManagerDownloadProgressNotification",
              "MusicDownloadManagerDownloadSucceedNotification", "MusicDownloadManagerDownloadFailureNotification",
              "MVDownloadManagerDownloadUpdateNotification", "ZQAudioPlayerPlayCloudError"})
            subscriptions_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                name, [this](const plat::Notification& note) { heard.push_back(note); }));
    }

    /// Runs the main queue until everything posted before the call has run.
    static void drainMainQueue() {
        bool reached = false;
        ZQDispatch::main(ZQBlockObj::blockObj([&reached] { reached = true; }));
        plat::RunLoop::main().runUntil([&] { return reached; }, scaled(std::chrono::seconds(30)));
    }

    std::vector<plat::Notification> named(const std::string& name) const {
        std::vector<plat::Notification> found;
        for (const auto& note : heard)
            if (note.name == name) found.push_back(note);
        return found;
    }
    /// The names heard, in order, progress left out.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& note : heard)
            if (note.name != "MusicDownloadManagerDownloadProgressNotification") found.push_back(note.name);
        return found;
    }
    /// Runs the main loop until `name` has been heard `count` times.
    bool waitFor(const std::string& name, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        return plat::RunLoop::main().runUntil([&] { return named(name).size() >= count; }, scaled(timeout));
    }

    std::vector<plat::Notification> heard;

private:
    std::vector<plat::Subscription> subscriptions_;
};

/// The tracker stub's address for each of the three trackers.
inline TrackerBLL stubTracker(const TrackerServer& tracker, int timeoutSeconds) {
    return TrackerBLL(
        [&tracker](std::string_view key) -> std::optional<std::vector<std::string>> {
            if (key == "NetworkOptionTracker") return std::vector<std::string>{tracker.url("/song")};
            if (key == "NetworkOptionMVTracker") return std::vector<std::string>{tracker.url("/mv")};
            if (key == "NetworkOptionMusicCloud_Tracker") return std::vector<std::string>{tracker.url("/cloud")};
            return std::nullopt;
        },
        timeoutSeconds);
}

/// A centre on 127.0.0.1 (loopbackCentreOptions) whose trackers are
/// `tracker`'s, which must outlive it.
inline std::unique_ptr<ZQDownloadCenter> stubTrackerCentre(plat::Reachability& reachability,
                                                           const TrackerServer& tracker, int timeoutSeconds) {
    ZQDownloadCenterOptions options = loopbackCentreOptions(reachability);
    options.makeTracker = [&tracker, timeoutSeconds] { return stubTracker(tracker, timeoutSeconds); };
    return std::make_unique<ZQDownloadCenter>(std::move(options));
}

}  // namespace test
