// A file fetched over HTTP ranges only, driven pass by pass on the test's
// thread as the manager's worker would: whole downloads from lighttpd, URL
// rotation after a failing URL, the connect-failure threshold, the agent
// texts and the rate target.
#include "engine/net/network/Network.h"
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "HttpFileFixture.h"
#include "ManagerFixture.h"
#include "support/ChildProcess.h"
#include "support/Lighttpd.h"
#include "support/TempDir.h"
#include "support/UpstreamPayload.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;

// The fixed seed gives the same bytes on each run, so a failed comparison can be repeated. The
// cast keeps the low 8 bits of each 32-bit number.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(104);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Connects a real network to a scripted local server and keeps a log of its requests. Tests call
// `Run` themselves, so a file advances only while a test is polling or looping.
class DownloadFileHttpTest : public testing::Test {
protected:
    // The server prints its port as its first line, so that line must be read before `Url` is of
    // use. The wait at the end is needed because `Start` returning true does not yet mean that the
    // network is started. The "A" and "wifi" set here reappear in the agent texts checked below.
    void SetUp() override {
        ASSERT_TRUE(upstream_.readUntil("\n"));
        // `stoi` stops at the first character that is not a digit, so the line break does no harm.
        port_ = std::stoi(upstream_.output());
        network_ = std::make_unique<communicate::Network>(&app_);
        network_->SetConfig({0, "", ""});
        network_->SetAddressFamilyMode(2);
        network_->SetUserAgent("A");
        ASSERT_TRUE(network_->Start());
        network_->SetNetTypeName("wifi");
        ASSERT_TRUE(test::waitUntil([&] { return network_->IsStarted(); }));
    }

    // The query chooses how the server behaves, and its `key` marks the request so that a test can
    // find it in the log.
    std::string Url(const std::string& query) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/file?" + query;
    }

    // Returns the file initialised but not started, so a test can still set VIP, level, rate limit
    // or read range before `Start`. The 0x31 must match the byte that fills the hash of the
    // hand-made search answer below.
    std::unique_ptr<DownloadFile> MakeFile(std::vector<std::string> urls, std::int64_t size, std::int32_t kind = 1) {
        auto file = std::make_unique<DownloadFile>(manager_, network_.get());
        auto params = test::ManagerFileParams(0x31, std::move(urls), size);
        params.downloadKind = kind;
        params.callback = callback_;
        EXPECT_TRUE(file->Init(1, params));
        file->SetProtocolCallback(observer_);
        return file;
    }

    // Runs the file's passes until the engine has every byte.
    bool RunToEnd(DownloadFile& file, std::int64_t size) {
        // The pass sits inside the polled condition, so waiting is what drives the download. It
        // gives false if the exact size is not reached within 60 seconds.
        return test::waitUntil(
            [&] {
                file.Run(false);
                return callback_->Written() == size;
            },
            std::chrono::seconds(60));
    }

    // Reads the whole log anew on each call. A log that does not exist yet reads as empty, which
    // is why tests compare with "" to show that nothing was requested.
    std::string RequestLog() const {
        std::ifstream in(temp_.path() / "requests.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Must stay above `upstream_`, whose initialiser uses its path; this order also keeps the
    // directory until the server process object is gone.
    test::TempDir temp_;
    test::FixedApp app_;
    test::ChildProcess upstream_{{"python3", NET_UPSTREAM_SCRIPT, (temp_.path() / "requests.log").string()}};
    int port_ = 0;
    std::unique_ptr<communicate::Network> network_;
    CFtpManagerImpl manager_;
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
    std::shared_ptr<test::RecordingUrlObserver> observer_ = std::make_shared<test::RecordingUrlObserver>();
};

TEST_F(DownloadFileHttpTest, AVipFileDownloadsWholeFromLighttpd) {
    // 4882 whole blocks of 1024 bytes are 4999168 bytes, and the remaining 832 make block 4883.
    constexpr std::size_t kSize = 5000000;  // its last block holds 832 bytes
    const std::string source = RandomBytes(kSize);
    std::filesystem::create_directories(temp_.path() / "www");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server starts.
    std::ofstream(temp_.path() / "www" / "song.bin", std::ios::binary) << source;
    test::LighttpdServer server(temp_.path() / "www", temp_.path());
    ASSERT_TRUE(server.started());

    auto file = MakeFile({"p2p://ignored", server.url("/song.bin")}, kSize);
    // VIP lets HTTP begin without a search answer. Without it the file would wait, as the
    // poor-answer test below shows.
    file->SetVip(true);
    file->Start();
    ASSERT_TRUE(RunToEnd(*file, kSize)) << "written " << callback_->Written();
    EXPECT_TRUE(callback_->content == source) << "the bytes at their offsets are the source's";
    // Matching content alone would not reveal a block that was handed over twice, since the second
    // copy lands on the first; the running total would exceed the size.
    EXPECT_EQ(callback_->written, static_cast<std::int64_t>(kSize)) << "every block handed over once";
    // The bound is 1220 calls for 4883 blocks, so on average more than four blocks must travel in
    // each call.
    EXPECT_LT(callback_->dataCalls, 4883 / 4) << "runs of blocks handed over in one call each";
    EXPECT_EQ(callback_->infos.size(), 1U);
    EXPECT_FALSE(file->HasSegments());
    ASSERT_FALSE(observer_->results.empty());
    // The p2p entry came first in the list, yet the first result must name the HTTP URL, which
    // shows that the entry was passed over.
    EXPECT_EQ(observer_->results[0], std::make_pair(1, server.url("/song.bin"))) << "first data told once";
    EXPECT_EQ(observer_->results.size(), 1U);
}

// The first URL answers 404, so complete and correct content can only have come through the
// second.
TEST_F(DownloadFileHttpTest, AFailingFirstUrlGivesWayToTheSecond) {
    constexpr std::int64_t kSize = 300000;
    auto file = MakeFile({Url("size=300000&mode=404"), Url("size=300000&key=good")}, kSize);
    file->SetVip(true);
    file->Start();
    ASSERT_TRUE(RunToEnd(*file, kSize)) << "written " << callback_->Written();
    EXPECT_EQ(callback_->content, test::upstreamPayload(0, kSize));
    EXPECT_TRUE(file->MatchesUrlText(Url("size=300000&key=good"))) << "the second URL was tried";
}

TEST_F(DownloadFileHttpTest, NoUsableUrlOrARateLimitOfZeroStartsNoRequest) {
    struct Case {
        const char* what;
        std::vector<std::string> urls;
        std::int32_t rateLimit;
    };
    for (const Case& c :
         {Case{"only p2p URLs", {"p2p://a", "p2p://b"}, -1}, Case{"rate limit 0", {Url("size=300000&key=zero")}, 0}}) {
        SCOPED_TRACE(c.what);
        auto file = MakeFile(c.urls, 300000);
        // Being VIP removes the wait for a search, so the silence that follows is due to the URLs
        // or the limit of 0.
        file->SetVip(true);
        file->SetHttpMode(c.rateLimit);
        file->Start();
        for (int pass = 0; pass < 50; ++pass) file->Run(false);
        EXPECT_EQ(RequestLog(), "");
        EXPECT_EQ(callback_->dataCalls, 0);
    }
}

// The file is not VIP. Fifty passes leave the log empty while the search is open; then an answer
// without peers releases HTTP and the download completes.
TEST_F(DownloadFileHttpTest, APoorSearchAnswerTurnsHttpOnWithoutABudget) {
    constexpr std::int64_t kSize = 300000;
    auto file = MakeFile({Url("size=300000&key=poor")}, kSize);
    file->Start();
    for (int pass = 0; pass < 50; ++pass) file->Run(false);
    EXPECT_EQ(RequestLog(), "") << "the search is still out";

    plimo_p2p::detail::TResponseSourceInfo answer;
    answer.hash.fill(0x31);
    answer.status = 144;
    answer.family = 1;
    file->OnReceiveSeaFile(answer);
    ASSERT_TRUE(RunToEnd(*file, kSize)) << "written " << callback_->Written();
    EXPECT_EQ(callback_->content, test::upstreamPayload(0, kSize));
}

TEST_F(DownloadFileHttpTest, ASilentRangeIsAbortedAndFetchedAgain) {
    // The server says nothing after its first head; the slot gives up after
    // 6000 ms without a block and the range is asked for again.
    constexpr std::int64_t kSize = 100000;
    auto file = MakeFile({Url("size=100000&mode=stall&key=silent")}, kSize);
    file->SetVip(true);
    file->Start();
    ASSERT_TRUE(RunToEnd(*file, kSize)) << "written " << callback_->Written();
    EXPECT_EQ(callback_->content, test::upstreamPayload(0, kSize));
    // Counts the log lines that carry this test's key. Two or more show that the range was
    // requested again after the silent first try.
    std::istringstream lines(RequestLog());
    std::string line;
    int requests = 0;
    while (std::getline(lines, line)) requests += line.find("key=silent") != std::string::npos;
    EXPECT_GE(requests, 2);
}

TEST_F(DownloadFileHttpTest, ARedirectCountsAgainstItsUrlOnlyForAFewBlocks) {
    // 200000 bytes: threshold 19 blocks. The first URL stalls after its head,
    // so slot 2 keeps its range while the test plays the slot's events.
    struct Case {
        std::int32_t delivered;
        bool rotated;
    };
    // 3 blocks lie below the threshold of 19, so the redirect moves the file to the other URL; 40
    // lie above it, so the URL is kept.
    for (const Case& c : {Case{3, true}, Case{40, false}}) {
        SCOPED_TRACE(c.delivered);
        // The block count is part of the key, so the second row cannot mistake the first row's log
        // line for its own request.
        const std::string stalling = Url("size=200000&mode=stall&key=" + std::to_string(c.delivered));
        const std::string other = "http://127.0.0.1:1/other" + std::to_string(c.delivered);
        auto file = MakeFile({stalling, other}, 200000);
        file->SetVip(true);
        file->Start();
        file->Run(false);
        // The request must have reached the server before the events are played, so that the slot
        // really holds a range when data arrives for it.
        ASSERT_TRUE(test::waitUntil(
            [&] { return RequestLog().find("key=" + std::to_string(c.delivered)) != std::string::npos; }));
        for (std::int32_t block = 0; block < c.delivered; ++block) {
            // Each piece is the true content at its offset. Even 40 blocks end at byte 40960, well
            // inside the file, so each is a whole block.
            const std::string bytes = test::upstreamPayload(static_cast<std::size_t>(block) * 1024, 1024);
            file->OnHttpData(block, reinterpret_cast<const std::uint8_t*>(bytes.data()), 1024, 2);
        }
        // Slot 2 now reports a 302. The pass that follows comes before the URL is compared.
        file->OnHttpResponse(2, 1, 0, 302, 0);
        file->Run(false);
        EXPECT_EQ(file->MatchesUrlText(other), c.rotated);
    }
}

TEST_F(DownloadFileHttpTest, TheAgentNamesHeadKindAndVip) {
    struct Case {
        std::int32_t kind;
        bool vip;
        std::int64_t readFrom;
        std::string agent;
    };
    // Kind 1 with VIP, reading from 0, gets the head, kind and VIP marks. Kind 2 without VIP,
    // reading from byte 614400, gets none of them, and the short text is not contained in the long
    // one.
    for (const Case& c : {Case{1, true, 0, "A-P2P(Head)-Down-VIP-wifi"}, Case{2, false, 600 * 1024, "A-P2P-wifi"}}) {
        SCOPED_TRACE(c.agent);
        const std::string key = "agent" + std::to_string(c.kind);
        auto file = MakeFile({Url("size=2000000&mode=stall&key=" + key)}, 2000000, c.kind);
        file->SetVip(c.vip);
        // HTTP is always allowed 1 ms after the start.
        file->SetLevel(1);
        file->SetReadRange(c.readFrom, 1024);
        file->Start();
        // The request from the read position; on a slow machine another
        // slot may start from the front first.
        const std::string wanted = key + " bytes=" + std::to_string(c.readFrom) + "-";
        // Passes repeat until the request from the wanted position is logged, for example one with
        // "bytes=614400-" in the second row.
        ASSERT_TRUE(test::waitUntil([&] {
            file->Run(false);
            return RequestLog().find(wanted) != std::string::npos;
        })) << RequestLog();
        std::string line;
        std::istringstream lines(RequestLog());
        // The empty body is intended: the loop stops with `line` holding the first matching entry,
        // which the wait above has shown to exist.
        while (std::getline(lines, line) && line.find(wanted) == std::string::npos) {
        }
        EXPECT_NE(line.find(" 1 " + c.agent), std::string::npos) << line;
    }
}

TEST(DownloadFileRate, TargetFollowsMediaRateLevelAndMinimum) {
    CFtpManagerImpl manager;
    struct Case {
        const char* what;
        std::int32_t kind;
        std::int32_t rateLimit;
        bool focus;
        std::int64_t target;
    };
    // Focused, 320000 * 120 / 800 gives 48000, which is above the minimum of 40960. Unfocused, the
    // media rate yields less than the minimum, so 40960 is used. A rate limit on kind 1 gives 0,
    // so the minimum is not applied there.
    for (const Case& c :
         {Case{"unfocused: the minimum wins", 1, -1, false, 40960}, Case{"focused: 120 of 800", 1, -1, true, 48000},
          Case{"kind 1 with a rate limit has none", 1, 20, false, 0}}) {
        SCOPED_TRACE(c.what);
        DownloadFile file(manager, nullptr);
        auto params = test::ManagerFileParams(0x41, {}, 100000);
        params.downloadKind = c.kind;
        params.mediaRate = 320000;
        ASSERT_TRUE(file.Init(1, params));
        file.SetHttpMode(c.rateLimit);
        file.SetFocus(c.focus);
        EXPECT_EQ(file.GetTargetRate(), c.target);
        // The file was never started and has no speed samples, so updating must leave the budget
        // at 0 even where a target exists.
        file.UpdateHttpBudget();
        EXPECT_EQ(file.GetHttpBudget(), 0) << "no budget before two speed samples";
    }
}

}  // namespace
