// The download centre's task operations over the real engine and network on
// 127.0.0.1: lighttpd serves a tone that ffmpeg made, the tracker stub
// answers (or stalls, holds, refuses), and a recording receiver hears the
// reports. The folders live in the temporary home of this program.
#include "CentreFixture.h"
#include "TrackerFixture.h"

#include "download/center/ZQDownloadCenter.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/log/LogAppender.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "support/GeneratedMedia.h"
#include "support/Lighttpd.h"
#include "support/Process.h"

#include "../foundation/LogFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;
using plat::Value;

std::string digest(const char* tool, const fs::path& file) {
    return test::runProcess({tool, file.string()}).output.substr(0, tool == std::string("md5sum") ? 32 : 64);
}

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "side";
}

/// Records what the centre asks and answers with the stream its factory gives.
class FactoryVideoProxy final : public MVProxy {
public:
    void SetUserAgent(const std::string&) override {}
    bool GetProxyUrl(const std::string& key, const std::string& extension, StreamFactory factory,
                     std::string& url) override {
        asked = key + "." + extension;
        made = factory();
        url = "http://127.0.0.1:1/" + key;
        return true;
    }
    std::string asked;
    std::pair<engine::StreamAutoPtr<engine::NetStreamObject>, bool> made;
};

std::shared_ptr<ZQDownLoadKey> songKey(const std::string& hash, std::uint64_t quality = 1, std::uint64_t classId = 1,
                                       std::shared_ptr<const ZQAuth> auth = nullptr) {
    return std::make_shared<ZQDownLoadKey>(1, 0, std::vector<std::string>{}, hash, "wav", "a", quality, classId,
                                           std::move(auth));
}

class DownloadCenterTaskTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "root");
        fs::copy_file(test::generatedMedia("tone.wav"), source_);
        hash_ = digest("md5sum", source_);
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path());
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
        SetTracker(Value{{"json", Value{{"status", 1},
                                        {"url", plat::Array{server_->url("tone.wav")}},
                                        {"fileSize", static_cast<std::int64_t>(fs::file_size(source_))}}}});
    }

    void SetTracker(const Value& script) const {
        tracker_.setScripts(Value{{"/song", script}, {"/mv", script}, {"/cloud", script}});
    }

    ZQDownloadCenterOptions Options() {
        ZQDownloadCenterOptions options = test::loopbackCentreOptions(reachability_);
        options.makeVideoProxy = [this](communicate::Network&) {
            auto proxy = std::make_unique<FactoryVideoProxy>();
            videoProxy_ = proxy.get();
            return proxy;
        };
        options.makeTracker = [this] {
            return TrackerBLL(
                [this](std::string_view key) -> std::optional<std::vector<std::string>> {
                    if (key == "NetworkOptionTracker") return std::vector<std::string>{tracker_.url("/song")};
                    if (key == "NetworkOptionMVTracker") return std::vector<std::string>{tracker_.url("/mv")};
                    if (key == "NetworkOptionMusicCloud_Tracker")
                        return std::vector<std::string>{tracker_.url("/cloud")};
                    return std::nullopt;
                },
                trackerTimeout_);
        };
        return options;
    }

    /// A centre with the receiver registered.
    std::unique_ptr<ZQDownloadCenter> Centre() {
        auto centre = std::make_unique<ZQDownloadCenter>(Options());
        centre->addCallback(receiver_, 2);
        return centre;
    }

    test::TempDir dir_;
    const fs::path source_ = dir_ / "root" / "tone.wav";
    std::string hash_;
    std::unique_ptr<test::LighttpdServer> server_;
    test::ScopedTrackerSalts salts_;
    test::TrackerServer tracker_;
    int trackerTimeout_ = TrackerBLL::kTimeoutSeconds;
    plat::Reachability reachability_;
    FactoryVideoProxy* videoProxy_ = nullptr;
    const std::shared_ptr<test::RecordingReceiver> receiver_ = std::make_shared<test::RecordingReceiver>();
};

TEST(DownloadCenterRecords, KeysBecomeEngineDescriptionsAndOptions) {
    test::TempDir dir;
    touch(dir / "cached.wav");
    const auto rights = std::make_shared<const ZQAuth>("list", std::optional<std::string>("77"), true, 0);
    const auto noAlbum = std::make_shared<const ZQAuth>("", std::nullopt, false, 0);
    struct Case {
        const char* name;
        std::string tempPath;
        std::optional<std::vector<std::string>> urls;
        std::uint64_t classId;
        std::shared_ptr<const ZQAuth> auth;
        std::string dataPath;
        bool complete;
        std::int32_t kind;
        engine::DownAuthInfo expectedAuth;
    };
    const Case cases[] = {
        {"readable cache file",
         (dir / "cached.wav").string(),
         std::vector<std::string>{"u1", "", "u3"},
         1,
         rights,
         (dir / "cached.wav").string(),
         true,
         1,
         {false, "list", 1, "77", {}, 0}},
        {"missing cache file",
         (dir / "gone.wav").string(),
         std::nullopt,
         8,
         noAlbum,
         "/work/file",
         false,
         2,
         {false, "", 0, "0", {}, 0}},
        {"no cache file, no rights",
         "",
         std::vector<std::string>{},
         1,
         nullptr,
         "/work/file",
         false,
         1,
         {true, "", 1, "", {}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZQDownLoadKey::Snapshot key;
        key.fileHash = "H";
        key.p2pHash = "P";
        key.extName = "flac";
        key.fileSize = 99;
        key.downUrls = c.urls;
        key.tempPath = c.tempPath;
        key.filePath = "/work/file";
        key.savePath = "/save/a.flac";
        key.qualityType = 4;
        key.bitRate = 320;
        key.classId = c.classId;
        key.priority = 2;
        key.isPlaying = true;
        key.needSpeedUp = true;
        key.auth = c.auth;

        engine::DownFileInfo expected;
        expected.key = "H";
        expected.dataPath = c.dataPath;
        expected.completeOnDisk = c.complete;
        expected.urls = c.urls.value_or(std::vector<std::string>{});
        expected.p2pHash = "P";
        expected.source = 1;
        expected.kind = c.kind;
        expected.fileHash = "H";
        expected.extension = "flac";
        expected.fileSize = 99;
        expected.quality = 4;
        expected.bitRate = 320;
        expected.auth = c.expectedAuth;
        EXPECT_EQ(ZQDownloadCenter::pOCObject(key), expected);

        engine::DownOption option;
        option.priority = 2;
        option.focus = true;
        option.targetPath = "/save/a.flac";
        option.speedUp = true;
        EXPECT_EQ(ZQDownloadCenter::pBuildEngineOption(key, std::nullopt), option);
        option.p2pPriority = true;
        EXPECT_EQ(ZQDownloadCenter::pBuildEngineOption(key, true), option);
    }
}

// The whole path of a key without addresses: tracker, table, engine, copy.
TEST_F(DownloadCenterTaskTest, AKeyWithoutAddressesGoesThroughTheTrackerToItsSavePath) {
    const auto centre = Centre();
    const auto key = songKey(hash_);
    key->setFilePath((dir_ / "work.cache").string());
    key->setSavePath((dir_ / "saved.wav").string());
    std::promise<bool> streamed;
    centre->startDownload(key, false, [&](ZQDownloadCenter::StreamHandle stream) { streamed.set_value(bool(stream)); });

    auto handed = streamed.get_future();
    ASSERT_EQ(handed.wait_for(test::scaled(std::chrono::seconds(60))), std::future_status::ready);
    EXPECT_TRUE(handed.get()) << "a song answer hands the engine's stream";
    using engine::DownTaskState;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return receiver_->saw(hash_, DownTaskState::kFinished) || receiver_->saw(hash_, DownTaskState::kFailed);
        },
        test::scaled(std::chrono::seconds(60))));
    EXPECT_TRUE(receiver_->saw(hash_, DownTaskState::kDownloading));
    EXPECT_FALSE(receiver_->saw(hash_, DownTaskState::kFailed));
    EXPECT_EQ(key->downUrls(), std::vector<std::string>{server_->url("tone.wav")});
    EXPECT_EQ(key->fileSize(), fs::file_size(source_));
    EXPECT_EQ(centre->getDownkeyWithHash(hash_), key);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dir_ / "saved.wav"); }));
    EXPECT_EQ(digest("sha256sum", dir_ / "saved.wav"), digest("sha256sum", source_));
}

TEST_F(DownloadCenterTaskTest, SongTrackerFailuresPostTheCodeRaisedBy3000OnTheMainQueue) {
    struct Case {
        const char* name;
        Value script;
        int timeout;
        bool configured;
        std::int64_t code;
    };
    const Case cases[] = {
        {"stalled past the time-out", Value{{"hang", 30}}, 1, true, 1999},
        {"no tracker address", Value{{"hang", 30}}, 10, false, 2999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTracker(c.script);
        trackerTimeout_ = c.timeout;
        auto options = Options();
        if (!c.configured)
            options.makeTracker = [] { return TrackerBLL([](std::string_view) { return std::nullopt; }); };
        ZQDownloadCenter centre(std::move(options));
        centre.addCallback(receiver_, 2);
        std::vector<Value> posted;
        bool onMain = true;
        const auto observer = plat::NotificationCenter::defaultCenter().addObserver(
            "TrackerErrorNotification", [&](const plat::Notification& note) {
                onMain = onMain && plat::DispatchQueue::current() == plat::DispatchQueue::main();
                posted.push_back(note.userInfo);
            });
        const auto key = songKey("h" + std::to_string(c.code));
        centre.startDownload(key, false);
        ASSERT_TRUE(
            plat::RunLoop::main().runUntil([&] { return !posted.empty(); }, test::scaled(std::chrono::seconds(60))));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(posted.front()["error_code"].toInt(), c.code);
        EXPECT_EQ(posted.front()["fileHash"].toString(), key->fileHash());
        EXPECT_EQ(key->fileSize(), 0u) << "the key keeps its size";
        EXPECT_FALSE(centre.getEngine().FindStream(key->fileKey()).second) << "and does not start";
        EXPECT_TRUE(receiver_->states(key->fileHash()).empty());
    }
}

TEST_F(DownloadCenterTaskTest, ACloudRefusalReachesTheReceiversAsAFailedState) {
    SetTracker(Value{{"json", Value{{"error_code", 20017}}}});
    const auto centre = Centre();
    const auto key = songKey("c1", 5);
    key->setExtName("flac");
    centre->startDownload(key, false);
    ASSERT_TRUE(
        test::waitUntil([&] { return !receiver_->states("c1").empty(); }, test::scaled(std::chrono::seconds(60))));
    const Value info = receiver_->states("c1").front();
    EXPECT_EQ(info["state"].toInt(), 4);
    EXPECT_EQ(info["error_code"].toInt(), 20017);
    EXPECT_EQ(info["error"].toString(), "Error Domain=Tracker return error Code=20017");
    EXPECT_EQ(tracker_.requests().at(0)["query"]["name"][0].toString(), "a.flac");
    EXPECT_FALSE(centre->getEngine().FindStream("c1").second);
}

TEST_F(DownloadCenterTaskTest, AVideoTrackerErrorIsLoggedAndTheDownloadStartsAnyway) {
    SetTracker(Value{{"json", Value{{"data", Value(plat::Dictionary{})}}}});
    test::TempDir logs;
    applog::LogAppender::shared().setLevel(LogLevel::Debug);
    ASSERT_TRUE(applog::LogAppender::shared().open(logs.path(), "plimo"));
    {
        const auto centre = Centre();
        const auto key = songKey("v1", 0, 8);
        key->setNeedSpeedUp(true);
        key->setFilePath((dir_ / "v1.cache").string());
        std::promise<bool> handed;
        centre->startDownload(key, false, [&](ZQDownloadCenter::StreamHandle s) { handed.set_value(bool(s)); });
        auto future = handed.get_future();
        ASSERT_EQ(future.wait_for(test::scaled(std::chrono::seconds(60))), std::future_status::ready);
        EXPECT_FALSE(future.get()) << "videos play through the proxy URL";
        EXPECT_TRUE(centre->getEngine().FindStream("v1").second);
        EXPECT_EQ(centre->getDownloadingKeyWithHash("v1"), key);
        EXPECT_TRUE(key->needSpeedUp()) << "a video keeps the caller's flag";
    }
    applog::LogAppender::shared().close();
    const std::string text = test::readLogFolder(logs.path());
    EXPECT_NE(text.find("Error:tracker error :Error Domain=Tracker error Code=-1"), std::string::npos) << text;
}

TEST_F(DownloadCenterTaskTest, AStopWhileTheTrackerHoldsItsAnswerKeepsTheKeyStopped) {
    SetTracker(Value{{"hold", "go"},
                     {"json", Value{{"status", 1}, {"url", plat::Array{server_->url("tone.wav")}}, {"fileSize", 7}}}});
    const auto centre = Centre();
    const auto key = songKey(hash_);
    key->setFilePath((dir_ / "work.cache").string());
    centre->startDownload(key, false);
    ASSERT_TRUE(test::waitUntil([&] { return !tracker_.requests().empty(); }, test::scaled(std::chrono::seconds(30))));
    centre->stopDownload(key);
    tracker_.release("go");
    ASSERT_TRUE(test::waitUntil([&] { return key->fileSize() == 7; }, test::scaled(std::chrono::seconds(60))));
    EXPECT_EQ(key->downUrls(), std::vector<std::string>{server_->url("tone.wav")});
    // Nothing may start after the answer was stored.
    EXPECT_FALSE(
        test::waitUntil([&] { return centre->getEngine().FindStream(hash_).second; }, std::chrono::milliseconds(500)));
    EXPECT_FALSE(centre->getDownloadingKeyWithHash(hash_));
}

TEST_F(DownloadCenterTaskTest, ASecondKeyOfAHashKeepsTheTableButLandsAtItsOwnPath) {
    const auto centre = Centre();
    const auto first = songKey(hash_);
    first->setSavePath((dir_ / "first.wav").string());
    first->setFilePath((dir_ / "work.cache").string());
    centre->addDownload(first);
    const auto second = songKey(hash_);
    second->setTrackerAnswer(std::vector<std::string>{server_->url("tone.wav")},
                             static_cast<std::int64_t>(fs::file_size(source_)), false);
    second->setSavePath((dir_ / "second.wav").string());
    second->setFilePath((dir_ / "work.cache").string());
    EXPECT_TRUE(centre->pIsExitDownloadKey(second));
    centre->startDownload(second, false);

    using engine::DownTaskState;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return receiver_->saw(hash_, DownTaskState::kFinished) || receiver_->saw(hash_, DownTaskState::kFailed);
        },
        test::scaled(std::chrono::seconds(60))));
    EXPECT_EQ(centre->getDownloadingKeyWithHash(hash_), first);
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dir_ / "second.wav"); }));
    EXPECT_EQ(digest("sha256sum", dir_ / "second.wav"), digest("sha256sum", source_));
    EXPECT_FALSE(fs::exists(dir_ / "first.wav"));
}

TEST_F(DownloadCenterTaskTest, DeleteRemovesTheSideFileOnlyInsideTheSongsFolder) {
    const auto centre = Centre();
    const fs::path songs = DirectoryManager::cacheSongsDirectory();
    const fs::path side = songs / ("info_" + hash_ + ".plimoDownloadTemp.info");
    // Where a hash of "../x" would lead if it were joined as it stands.
    const fs::path outside = songs / "info_.." / "x.plimoDownloadTemp.info";
    touch(side);
    touch(outside);
    const auto key = songKey(hash_);
    key->setFilePath((dir_ / "work.cache").string());
    centre->addDownload(key);
    ASSERT_TRUE(centre->getEngine().FindStream(hash_).second);

    centre->deleteDownload(songKey("../x"), 0);
    centre->deleteDownload(key, 0);
    EXPECT_TRUE(key->interrupted());
    EXPECT_FALSE(centre->getDownloadingKeyWithHash(hash_));
    EXPECT_FALSE(centre->getEngine().FindStream(hash_).second);
    // Side files go in the order of the deletes: once this one is gone, the
    // "../x" removal has run.
    ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(side); }, test::scaled(std::chrono::seconds(10))));
    centre->deleteDownload(key, 0);  // again: nothing left, nothing said
    centre->deleteDownload(nullptr, 0);
    centre->stopDownload(nullptr);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(DownloadCenterTaskTest, VideoUrlsComeFromTheProxyWithTheEngineStream) {
    const auto centre = Centre();
    const auto key = songKey("mv1", 0, 8);
    key->setFilePath((dir_ / "mv1.cache").string());
    centre->addDownload(key);

    EXPECT_EQ(centre->getMVURLWithFileHash("mv1", "mp4"), "http://127.0.0.1:1/mv1");
    ASSERT_TRUE(videoProxy_);
    EXPECT_EQ(videoProxy_->asked, "mv1.mp4");
    EXPECT_TRUE(videoProxy_->made.second);
    EXPECT_TRUE(videoProxy_->made.first) << "the engine's stream of the task";

    EXPECT_TRUE(centre->getMVURLWithFileHash("none", "mp4"));
    EXPECT_FALSE(videoProxy_->made.second) << "no task under that hash";
    EXPECT_FALSE(videoProxy_->made.first);

    EXPECT_TRUE(centre->getMVURLWithLocalFile(source_.string(), "wav"));
    EXPECT_TRUE(videoProxy_->made.second);
    EXPECT_TRUE(videoProxy_->made.first);
    EXPECT_FALSE(centre->makeLocalStream(std::nullopt));
    EXPECT_FALSE(centre->makeStream(songKey("none")));
}

}  // namespace
