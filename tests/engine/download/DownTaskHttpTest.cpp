// A download task through the real factory, HTTP protocol and network object
// from lighttpd on 127.0.0.1 into a real file stream, with the engine's tick
// driven by the test.
#include "engine/download/protocol/ProtocolFactory.h"
#include "engine/download/task/DownTask.h"
#include "engine/net/network/Network.h"

#include "../net/NetworkPeers.h"
#include "TaskDoubles.h"
#include "support/Files.h"
#include "support/Lighttpd.h"
#include "support/ScriptedFtpManager.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <random>
#include <sstream>
#include <stop_token>

namespace {

std::string taskHttpSha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::ostringstream hex;
    for (unsigned int i = 0; i < size; ++i) hex << std::hex << ((digest[i] >> 4) & 0xF) << (digest[i] & 0xF);
    return hex.str();
}

std::string taskHttpRandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

class DownTaskHttpTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "root");
        test::writeFileBytes(dir_ / "root" / "song.mp3",
                             {reinterpret_cast<const std::uint8_t*>(song_.data()), song_.size()});
        const std::string longSong = taskHttpRandomBytes(32 * 1024 * 1024, 96);
        test::writeFileBytes(dir_ / "root" / "long.mp3",
                             {reinterpret_cast<const std::uint8_t*>(longSong.data()), longSong.size()});
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path());
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
        network_.SetUserAgent("A");
        network_.SetConfig({0, "", ""});
        network_.SetAddressFamilyMode(2);
        network_.Start();
        network_.SetNetTypeName("wifi");
        ASSERT_TRUE(test::waitUntil([&] { return network_.IsStarted(); }));
        factory_.SetNetworkState(1, "wifi");
    }
    void TearDown() override {
        StopTicks();
        if (task_) {
            {
                const std::lock_guard guard(lock_);
                task_->Stop(107);
            }
            task_.reset();
        }
    }

    void StartTask(const std::string& name, std::int32_t speedLimit) {
        engine::DownFileInfo info;
        info.key = "song";
        info.dataPath = (dir_ / "cache.mp3").string();
        info.urls = {server_->url(name)};
        info.extension = "mp3";
        const std::lock_guard guard(lock_);
        task_ = std::make_shared<engine::DownTask>(
            engine::DownTask::Links{lock_, pool_, callback_, factory_, registry_, {}}, info);
        ASSERT_TRUE(task_->Start());
        task_->SetSpeedLimit(speedLimit);
        ticks_ = std::jthread([this](const std::stop_token& stop) { Ticks(stop); });
    }
    /// What the engine's tick loop does for one task.
    void Ticks(const std::stop_token& stop) {
        for (int second = 1;; ++second) {
            std::unique_lock wait(tickMutex_);
            if (tickWake_.wait_for(wait, std::chrono::seconds(1), [&] { return stop.stop_requested(); })) return;
            wait.unlock();
            const std::lock_guard guard(lock_);
            task_->Tick();
            if (task_->GetState() != 2) continue;
            task_->UpdateSpeed();
            engine::DownStatusInfo status;
            task_->GetStatus(status);
            if (second % 3 == 0) task_->FlushWrites();
        }
    }
    void StopTicks() {
        if (!ticks_.joinable()) return;
        {
            const std::lock_guard wait(tickMutex_);
            ticks_.request_stop();
        }
        tickWake_.notify_all();
        ticks_.join();
    }
    bool WaitForState(std::uint32_t state) {
        return test::waitUntil(
            [&] {
                const auto states = callback_.States();
                return !states.empty() && states.back().state == state;
            },
            std::chrono::seconds(90));
    }

    test::TempDir dir_;
    const std::string song_ = taskHttpRandomBytes(3 * 1024 * 1024 + 17, 69);
    std::unique_ptr<test::LighttpdServer> server_;
    test::FixedApp app_;
    communicate::Network network_{&app_};
    test::ScriptedFtpManager manager_;
    engine::EngineLock lock_;
    engine::TaskPool pool_{2};
    engine::ProtocolFactory factory_{network_, manager_, pool_};
    engine::StreamRegistry registry_;
    test::RecordingTaskCallback callback_;
    std::shared_ptr<engine::DownTask> task_;
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    std::jthread ticks_;
};

TEST_F(DownTaskHttpTest, FileArrivesWholeAtStateFive) {
    StartTask("song.mp3", -1);
    ASSERT_TRUE(WaitForState(5)) << testing::PrintToString(callback_.Summary());
    EXPECT_EQ(callback_.Summary(), (std::vector<std::string>{"2/0", "5/0"}));
    const auto finished = callback_.States().back();
    EXPECT_EQ(finished.fileSize, static_cast<std::int64_t>(song_.size()));
    EXPECT_EQ(finished.downMode, 1);
    EXPECT_EQ(finished.statName, "http_statistics");
    const auto bytes = test::readFileBytes(dir_ / "cache.mp3");
    EXPECT_EQ(taskHttpSha256({bytes.begin(), bytes.end()}), taskHttpSha256(song_));

    auto reader = [&] {
        const std::lock_guard guard(lock_);
        return task_->GetReaderStream();
    }();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetAvailable(0), static_cast<std::int64_t>(song_.size()));
}

TEST_F(DownTaskHttpTest, ServerGoneMidwayFailsWithConnectError) {
    StartTask("long.mp3", 256 * 1024);
    auto reader = [&] {
        const std::lock_guard guard(lock_);
        return task_->GetReaderStream();
    }();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(test::waitUntil([&] { return reader->GetAvailable(0) > 64 * 1024; }, std::chrono::seconds(30)));
    server_.reset();
    ASSERT_TRUE(WaitForState(4)) << testing::PrintToString(callback_.Summary());
    const auto failed = callback_.States().back();
    EXPECT_EQ(failed.errorCode, 12u) << failed.detail;
    // The failure is reported first, then the stream closes in the same job.
    EXPECT_TRUE(test::waitUntil([&] { return reader->GetCloseReason() == 112; })) << reader->GetCloseReason();
    for (const auto& state : callback_.States()) EXPECT_NE(state.state, 5u);
}

}  // namespace
