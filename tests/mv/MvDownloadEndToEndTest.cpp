// The music-video player over the application's downloader, with the real
// centre, engine, network and video proxy on 127.0.0.1: the tracker stub
// answers the video's hash with the address of a throttled lighttpd serving
// an MP4 that ffmpeg made, and the folders live in this program's temporary
// home. Time is the real clock, which the engine's ticks run on as well.
#include "MvRig.h"

#include "../engine/mvproxy/ProxyHarness.h"
#include "CentreFixture.h"
#include "DownloaderFixture.h"
#include "TrackerFixture.h"

#include "download/center/ZQDownloadCenter.h"
#include "download/downloader/Downloader.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/SongFilePaths.h"
#include "mv/player/DownloaderMvSide.h"
#include "support/GeneratedMedia.h"
#include "support/Lighttpd.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mvtest::MvRig;
using plat::Value;

// Far below the video's own rate of about 37 KiB/s, even over a few
// connections at once: the player catches up with the download.
constexpr int kThrottleKBytesPerSecond = 6;

class MvDownloadEndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "root");
        fs::copy_file(test::generatedMedia("mvfast.mp4"), dir_ / "root" / "video.mp4");
        hash_ = test::runProcess({"md5sum", (dir_ / "root" / "video.mp4").string()}).output.substr(0, 32);
        size_ = static_cast<std::int64_t>(fs::file_size(dir_ / "root" / "video.mp4"));
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path(), kThrottleKBytesPerSecond);
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
        const Value entry{{"downurl", server_->url("video.mp4")}, {"filesize", size_}};
        tracker_.setScripts(Value{{"/mv/" + hash_, Value{{"json", Value{{"data", Value{{hash_, entry}}}}}}}});
        centre_ = test::stubTrackerCentre(reachability_, tracker_, 30);
        downloader_ = Downloader::create(*centre_);
        MvRig::setSongStatus(0);
        controller_ =
            MvPlayerController::create({std::make_shared<DownloaderMvSide>(downloader_),
                                        [this](std::shared_ptr<Mail> mail) { mails_.push_back(std::move(mail)); }});
    }
    void TearDown() override {
        controller_.reset();
        if (downloader_) downloader_->stopPreviousPlayingTask();
        test::NotificationRecorder::drainMainQueue();
    }

    /// Plays the video by its hash on a new view and waits for its address.
    std::string Play() {
        view_ = std::make_shared<mvtest::RecordingView>();
        controller_->setBackProtocol(view_);
        bool loaded = false;
        controller_->playWithHash(hash_, "mp4", "", "video", 0, true, MvQuality::kHigh, [&loaded] { loaded = true; });
        EXPECT_TRUE(RunUntil([&] { return loaded; }));
        return PlayedAddress();
    }
    /// The address the controller's player item was made on.
    std::string PlayedAddress() const {
        return controller_->avPlayer() ? controller_->avPlayer()->currentItem()->asset()->url() : std::string();
    }
    static bool RunUntil(const std::function<bool()>& condition) {
        return plat::RunLoop::main().runUntil(condition, test::scaled(120s));
    }
    std::string Calls() const {
        std::string text;
        for (const auto& call : view_->calls) text += call + "\n";
        return text;
    }
    bool Heard(MvPlayBackStatus status) const { return std::ranges::count(view_->statuses, status) > 0; }
    fs::path CacheFile() const {
        return *getCachePathWithSaveName(DirectoryManager::cacheSongsDirectory(), hash_, "mp4", 0);
    }

    test::TempDir dir_;
    std::string hash_;
    std::int64_t size_ = 0;
    std::unique_ptr<test::LighttpdServer> server_;
    test::ScopedTrackerSalts salts_;
    test::TrackerServer tracker_;
    plat::Reachability reachability_;
    std::unique_ptr<ZQDownloadCenter> centre_;
    std::shared_ptr<Downloader> downloader_;
    test::ScopedPlayerShell shell_;
    std::vector<std::shared_ptr<Mail>> mails_;
    std::shared_ptr<mvtest::RecordingView> view_;
    std::shared_ptr<MvPlayerController> controller_;
};

TEST_F(MvDownloadEndToEndTest, PlaysThroughTheProxyWhileItDownloadsThenFromTheCache) {
    ASSERT_FALSE(fs::exists(CacheFile()));
    const std::string proxied = Play();
    EXPECT_TRUE(proxied.starts_with("http://" + centre_->network().GetLocalServerAddr() + "/")) << proxied;
    EXPECT_TRUE(proxied.ends_with("/k/" + hash_ + ".mp4")) << proxied;

    ASSERT_TRUE(RunUntil([&] { return Heard(MvPlayBackStatus::Ready); }));
    EXPECT_FALSE(fs::exists(CacheFile())) << "ready before the download ended";
    // The playhead catches up with what has arrived, and the item keeps up
    // again as the download goes on.
    bool ranEmpty = false;
    ASSERT_TRUE(RunUntil([&] {
        ranEmpty = std::ranges::count(view_->bufferings, false) > 0;
        return ranEmpty || Heard(MvPlayBackStatus::Ended);
    }));
    ASSERT_TRUE(ranEmpty) << "the buffer never ran empty:\n" << Calls();
    EXPECT_EQ(controller_->playBackStatus(), MvPlayBackStatus::Buffering);
    ASSERT_TRUE(RunUntil([&] { return Heard(MvPlayBackStatus::Ended); })) << "the video did not end";
    const auto empties = std::ranges::count(view_->bufferings, false);
    EXPECT_EQ(view_->bufferings.back(), true) << "kept up again before the end:\n" << Calls();
    EXPECT_EQ(view_->durations.back(), 3000);

    ASSERT_EQ(mails_.size(), 1u);
    const plat::Dictionary proxyRecord = mails_.front()->json();
    EXPECT_EQ(proxyRecord.find("hash")->toString(), hash_);
    EXPECT_EQ(*proxyRecord.find("state_2"), Value(3));
    EXPECT_EQ(*proxyRecord.find("state"), Value(1)) << proxyRecord.find("fs")->toString();
    EXPECT_EQ(*proxyRecord.find("ss"), Value(size_ / 1024));
    EXPECT_GT(proxyRecord.find("sep")->toInt(), 0);
    EXPECT_LT(proxyRecord.find("sep")->toInt(), 4 * kThrottleKBytesPerSecond) << "as throttled";
    EXPECT_EQ(*proxyRecord.find("Buf_cnt"), Value(std::max<std::int64_t>(empties - 1, 0)));
    EXPECT_EQ(proxyRecord.find("sbr")->toString(), "高清HD");

    // The download has been copied into the cache; the next play reads it.
    ASSERT_TRUE(RunUntil(
        [&] { return fs::exists(CacheFile()) && static_cast<std::int64_t>(fs::file_size(CacheFile())) == size_; }));
    EXPECT_EQ(test::runProcess({"md5sum", CacheFile().string()}).output.substr(0, 32), hash_);
    const mvtest::CurlReply range = mvtest::Curl(proxied, {"-r", "1000-"});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, mvtest::Slice(mvtest::ReadFile(CacheFile()), 1000, size_ - 1000))
        << "the proxy serves the download's bytes";
    EXPECT_EQ(Play(), "file://" + CacheFile().string());
    ASSERT_TRUE(RunUntil([&] { return Heard(MvPlayBackStatus::Ended); })) << "the cached video did not end";
    EXPECT_EQ(std::ranges::count(view_->bufferings, false), 0) << "a file never runs empty:\n" << Calls();

    ASSERT_EQ(mails_.size(), 2u) << "one record per play";
    const plat::Dictionary cachedRecord = mails_.back()->json();
    EXPECT_EQ(*cachedRecord.find("state_2"), Value(2));
    EXPECT_EQ(*cachedRecord.find("state"), Value(1));
    EXPECT_EQ(*cachedRecord.find("ss"), Value(0));
    EXPECT_EQ(*cachedRecord.find("sep"), Value(0));
    EXPECT_EQ(*cachedRecord.find("Buf_cnt"), Value(0));
    EXPECT_EQ(cachedRecord.find("hash")->toString(), hash_);
}

}  // namespace
