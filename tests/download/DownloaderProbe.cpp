// Runs one user download through a downloader on its own main loop, for the
// restart test that kills it part way: DownloaderProbe RESOURCES TRACKER_URL
// HASH NAME. Prints "started" once the download is asked for, then exits 0
// when it succeeds and 1 when it fails or does not end within ten minutes.
#include "CentreFixture.h"

#include "download/downloader/Downloader.h"
#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: DownloaderProbe RESOURCES TRACKER_URL HASH NAME\n", stderr);
        return 2;
    }
    plat::setResourceFolder(argv[1]);
    const std::string trackerUrl = argv[2];
    plat::Reachability reachability;
    ZQDownloadCenterOptions options = test::loopbackCentreOptions(reachability);
    options.makeTracker = [trackerUrl] {
        return TrackerBLL([trackerUrl](std::string_view key) -> std::optional<std::vector<std::string>> {
            if (key == "NetworkOptionTracker") return std::vector<std::string>{trackerUrl};
            return std::nullopt;
        });
    };
    ZQDownloadCenter centre(std::move(options));
    const auto downloader = Downloader::create(centre);
    std::optional<bool> succeeded;
    auto& notifications = plat::NotificationCenter::defaultCenter();
    const auto success = notifications.addObserver("MusicDownloadManagerDownloadSucceedNotification",
                                                   [&](const plat::Notification&) { succeeded = true; });
    const auto failure = notifications.addObserver("MusicDownloadManagerDownloadFailureNotification",
                                                   [&](const plat::Notification&) { succeeded = false; });
    downloader->startDownloadTaskWithHash(argv[3], argv[4], "wav", {}, 0, 1, nullptr, "", "");
    std::puts("started");
    std::fflush(stdout);
    plat::RunLoop::main().runUntil([&] { return succeeded.has_value(); }, std::chrono::minutes(10));
    return succeeded.value_or(false) ? 0 : 1;
}
