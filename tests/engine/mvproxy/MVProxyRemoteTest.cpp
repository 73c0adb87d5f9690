// The test video through the proxy's remote mode, from lighttpd: the test
// page's answers, whole and ranged reads, downloads that share and stop, a
// cache that is resumed or refused, and the players that read it.
#include "RemoteHarness.h"

#include "support/GeneratedMedia.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/ScopedTmpfs.h"

#include <functional>
#include <memory>

namespace {

using mvtest::Bytes;
using mvtest::Curl;
using mvtest::LineCount;
using mvtest::RawClient;

// Adds nothing to the harness's fixture and just gives these tests their suite name. The members
// used below, such as proxy_, cache_, root_ and dir_, come from RemoteProxyTest.
class MVProxyRemoteTest : public mvtest::RemoteProxyTest {};

// Both ends are inclusive, so RangeOf(0, 99) asks for 100 bytes. The result is a whole header line
// with its line end, ready to be passed as the extra of GetRequest.
std::string RangeOf(std::int64_t first, std::int64_t last) {
    return "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
}

// Each header line in extra must bring its own CRLF, because the last CRLF added here is the blank
// line that ends the request head. With an empty extra that blank line follows Host directly.
std::string GetRequest(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

TEST_F(MVProxyRemoteTest, AWholeDownloadIsCachedAndThenTheTestPageAnswersTheCachePath) {
    constexpr std::int64_t kSize = 300000;
    const Bytes bytes = Serve("v.mp4", kSize);
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    proxy_->SetTestPage(upstream.url("v.mp4"), cache_);

    const std::string address = TestPage();
    const std::string path = PathOf(address);
    EXPECT_TRUE(address.starts_with(Base() + "/")) << address;
    // The upstream's port follows its host after three dots instead of a colon, so the whole
    // origin fits in one path segment: port 8080 gives 127.0.0.1...8080.
    EXPECT_TRUE(path.ends_with("/mv/127.0.0.1..." + std::to_string(upstream.port()) + "/v.mp4")) << address;
    const mvtest::CurlReply whole = Curl(address);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.Field("content-length"), std::to_string(kSize));
    EXPECT_TRUE(whole.body == bytes) << whole.body.size() << " bytes";
    // One download of the whole file, without a Range.
    EXPECT_TRUE(test::waitUntil([&] { return upstream.accessLog() == "GET /v.mp4 HTTP/1.1 - 200\n"; }))
        << upstream.accessLog();
    EXPECT_TRUE(mvtest::ReadFile(cache_ / "v.mp4") == bytes);
    // The side file may be written after curl has its last byte, so the test polls for it.
    // Asserting exactly one range also makes the front() below valid.
    ASSERT_TRUE(test::waitUntil([&] { return ReadInfo(cache_ / "v.mp4").ranges.size() == 1; }));
    const Info info = ReadInfo(cache_ / "v.mp4");
    EXPECT_EQ(info.size, kSize);
    EXPECT_EQ(info.ranges.front(), (engine::ByteRange{0, kSize}));

    const std::string status = Status();
    // Both sizes are padded to eight characters, hence the two spaces before 300000. A request
    // count of 0 shows that the finished download is no longer counted as a request.
    EXPECT_NE(status.find("status:  1    size:  300000/  300000 \r\nrequest count 0\r\nurl: " + upstream.url("v.mp4") +
                          "\r\npath: " + (cache_ / "v.mp4").string()),
              std::string::npos)
        << status;
    EXPECT_EQ(TestPage(), (cache_ / "v.mp4").string()) << "a complete cache is played as it stands";
    // The address handed out earlier keeps working after the test page has switched to the file
    // path, so a player that already holds it is not cut off.
    const mvtest::CurlReply part = Curl(address, {"-r", "1000-1999"});
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == mvtest::Slice(bytes, 1000, 1000));
    EXPECT_EQ(LineCount(upstream.accessLog()), 1u) << "served from the cache";
}

TEST_F(MVProxyRemoteTest, RangesAreFetchedAsAskedAndCutToTheSize) {
    constexpr std::int64_t kSize = 300000;
    const Bytes bytes = Serve("v.mp4", kSize);
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    // The query belongs to the upstream address alone: it is sent upstream, but the proxy's
    // address still ends in the plain file name.
    proxy_->SetTestPage(upstream.url("v.mp4") + "?t=1", cache_);
    const std::string address = TestPage();
    EXPECT_TRUE(address.ends_with("/v.mp4")) << address;

    // The size is unknown: the range is fetched as asked and the answer's
    // total tells the size.
    const mvtest::CurlReply first = Curl(address + "?player=1", {"-r", "1000-1999"});
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.Field("content-range"), "bytes 1000-1999/300000");
    EXPECT_TRUE(first.body == mvtest::Slice(bytes, 1000, 1000));
    EXPECT_TRUE(test::waitUntil([&] { return LineCount(upstream.accessLog()) == 1; }));
    // The player's own query, player=1, is not passed on. The upstream sees the query given to
    // SetTestPage and the range exactly as the player asked for it.
    EXPECT_EQ(upstream.accessLog(), "GET /v.mp4?t=1 HTTP/1.1 bytes=1000-1999 206\n");

    struct RangeCase {
        const char* range;
        int status;
        std::string contentRange;
        std::int64_t from;
        std::int64_t length;
    };
    // The order matters, since each case builds on what is cached by then. The first is cut to
    // 299000-299999 and fetched, and the second is the last byte of that. The third starts at the
    // size and gets 416. The fourth overlaps the 1000-1999 fetched above, so just 2000-2499 is
    // missing.
    for (const RangeCase& c : {RangeCase{"299000-400000", 206, "bytes 299000-299999/300000", 299000, 1000},
                               RangeCase{"299999-299999", 206, "bytes 299999-299999/300000", 299999, 1},
                               RangeCase{"300000-", 416, "bytes */300000", 0, 0},
                               RangeCase{"1500-2499", 206, "bytes 1500-2499/300000", 1500, 1000}}) {
        SCOPED_TRACE(c.range);
        const mvtest::CurlReply reply = Curl(address, {"-r", c.range});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.Field("content-range"), c.contentRange);
        // For the 416 case the slice has length 0, so this also checks that the refusal has no
        // body.
        EXPECT_TRUE(reply.body == mvtest::Slice(bytes, c.from, c.length)) << reply.body.size() << " bytes";
    }
    // Only what was missing went upstream.
    EXPECT_TRUE(test::waitUntil([&] { return LineCount(upstream.accessLog()) == 3; }));
    const std::string log = upstream.accessLog();
    EXPECT_NE(log.find("bytes=299000-299999 206"), std::string::npos) << log;
    EXPECT_NE(log.find("bytes=2000-2499 206"), std::string::npos) << log;
    // Three lines are the opening request and the two fetches just looked for. A fourth would mean
    // that the single last byte or the refused range had gone upstream too.
    EXPECT_EQ(LineCount(log), 3u) << log;
}

TEST_F(MVProxyRemoteTest, ARequestThatARunningDownloadReachesSharesItAndTheDownloadStopsWhenNoneWaits) {
    constexpr std::int64_t kSize = 2 * 1024 * 1024;
    const Bytes bytes = Serve("v.mp4", kSize);
    test::LighttpdServer upstream(root_, dir_ / "upstream", 128);
    ASSERT_TRUE(upstream.started());
    proxy_->SetTestPage(upstream.url("v.mp4"), cache_);
    const std::string path = PathOf(TestPage());

    RawClient whole(Port());
    whole.Send(GetRequest(path));
    // Reading part of the body proves that the download is running before the second request is
    // made, while the file is still far from complete.
    ASSERT_TRUE(whole.ReadBody(100000));
    const std::int64_t reached = Contiguous();
    ASSERT_GE(reached, 100000);
    RawClient ahead(Port());
    // The range begins a little beyond what is cached, so it can't be answered yet but the running
    // download will soon get there. With reached at 100000 it asks for 120000-129999.
    ahead.Send(GetRequest(path, RangeOf(reached + 20000, reached + 29999)));
    ASSERT_TRUE(ahead.ReadBody(10000));
    EXPECT_TRUE(ahead.Body() == mvtest::Slice(bytes, reached + 20000, 10000));

    // Both clients have to go: while either one still waited, the download would have a reason to
    // continue.
    whole.Close();
    ahead.Close();
    // With nobody waiting the download ends, well before the file does.
    ASSERT_TRUE(test::waitUntil([&] { return LineCount(upstream.accessLog()) == 1; })) << upstream.accessLog();
    // Lighttpd logs a request when it is over, so this line appears once the transfer has ended.
    // Being the single line, it also shows that the second reader opened no download of its own;
    // the dash stands for a request without a Range.
    EXPECT_TRUE(upstream.accessLog().starts_with("GET /v.mp4 HTTP/1.1 - 200")) << upstream.accessLog();
    EXPECT_LT(Contiguous(), kSize);
}

TEST_F(MVProxyRemoteTest, AnUpstreamStoppedHalfwayIsResumedFromTheSideFileByTheNextProxy) {
    constexpr std::int64_t kSize = 2 * 1024 * 1024;
    const Bytes bytes = Serve("v.mp4", kSize);
    // Held by pointer so that the server can be destroyed in the middle of the transfer, while the
    // test goes on.
    auto upstream = std::make_unique<test::LighttpdServer>(root_, dir_ / "upstream", 256);
    ASSERT_TRUE(upstream->started());
    // The port is kept because the second server must listen on the same one: the address, port
    // included, has to be unchanged for the cache to be taken up again.
    const int port = upstream->port();
    const std::string url = upstream->url("v.mp4");
    proxy_->SetTestPage(url, cache_);
    const std::string path = PathOf(TestPage());
    {
        // The reader is still connected when the server goes, so it is the upstream that breaks
        // off the download and not a lack of readers.
        RawClient reader(Port());
        reader.Send(GetRequest(path));
        ASSERT_TRUE(reader.ReadBody(300000));
        upstream.reset();
    }
    // A new run: the side file tells what the cache file holds.
    proxy_ = std::make_unique<MVProxy>(*network_);
    // Read without polling: the assignment above has destroyed the old proxy, and by then the side
    // file must be in place.
    const Info info = ReadInfo(cache_ / "v.mp4");
    ASSERT_TRUE(info.read);
    ASSERT_EQ(info.ranges.size(), 1u);
    const std::int64_t held = info.ranges.front().length;
    // The reader had received 300000 bytes, so the record must cover at least those. It must also
    // stay below the size, or there would be nothing left to resume.
    EXPECT_GE(held, 300000);
    EXPECT_LT(held, kSize);

    // A folder of its own gives the second server a separate access log, so the single line
    // expected below can't be mixed up with the first run's.
    std::filesystem::create_directories(dir_ / "again");
    test::LighttpdServer again(root_, dir_ / "again", 0, port);
    ASSERT_TRUE(again.started());
    proxy_->SetTestPage(url, cache_);
    const mvtest::CurlReply whole = Curl(TestPage());
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == bytes) << whole.body.size() << " bytes";
    EXPECT_TRUE(test::waitUntil([&] { return LineCount(again.accessLog()) == 1; }));
    // The body is whole although the upstream sent just the rest. With 500000 bytes held, the
    // request would be bytes=500000-2097151, the last number being the size less one.
    EXPECT_EQ(again.accessLog(),
              "GET /v.mp4 HTTP/1.1 bytes=" + std::to_string(held) + "-" + std::to_string(kSize - 1) + " 206\n");
}

TEST_F(MVProxyRemoteTest, ACacheItsSideFileDoesNotDescribeIsFetchedAnew) {
    constexpr std::int64_t kSize = 100000;
    const Bytes bytes = Serve("v.mp4", kSize);
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    const std::filesystem::path cacheFile = cache_ / "v.mp4";
    const engine::InfoFile side(cacheFile.string(), ".info");
    struct CacheCase {
        const char* what;
        std::function<void()> make;
    };
    // Filler that stands in for stale cache contents. If the proxy trusted any of it, the
    // comparison with the served bytes would fail.
    const Bytes junk(kSize, 0x5a);
    // The length must not exceed kSize, since the bytes are read straight out of junk. The folder
    // is created here because the proxy may not have made it yet.
    const auto writeCache = [&](std::int64_t length) {
        std::filesystem::create_directories(cache_);
        std::ofstream(cacheFile, std::ios::binary).write(reinterpret_cast<const char*>(junk.data()), length);
    };
    // The first case has 100000 bytes on disk but a record of 50000, and the second has 50000 on
    // disk but a record of 100000. In the third the record itself is unreadable. An ASSERT inside
    // these lambdas leaves the lambda, not the test.
    const CacheCase cases[] = {
        {"a size below the file's length",
         [&] {
             writeCache(kSize);
             engine::InfoFile info(cacheFile.string(), ".info");
             info.SetFileSize(kSize / 2);
             ASSERT_TRUE(info.Write({{0, kSize / 2}}));
         }},
        {"ranges past the file's end",
         [&] {
             writeCache(kSize / 2);
             engine::InfoFile info(cacheFile.string(), ".info");
             info.SetFileSize(kSize);
             ASSERT_TRUE(info.Write({{0, kSize}}));
         }},
        {"a damaged side file",
         [&] {
             writeCache(kSize);
             std::ofstream(side.FirstPath(), std::ios::binary) << std::string(64, '\x7f');
         }},
    };
    int round = 0;
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Each round is a new address for the same file.
        proxy_->SetTestPage(upstream.url("v.mp4") + "?round=" + std::to_string(++round), cache_);
        const mvtest::CurlReply reply = Curl(TestPage());
        EXPECT_TRUE(reply.body == bytes) << reply.body.size() << " bytes";
        // The round number in the query tells this round's request from earlier ones in the shared
        // log. The dash before 200 shows a fetch without a Range, so nothing of the old cache was
        // kept.
        EXPECT_TRUE(test::waitUntil([&] {
            return upstream.accessLog().ends_with("?round=" + std::to_string(round) + " HTTP/1.1 - 200\n");
        })) << upstream.accessLog();
        EXPECT_TRUE(mvtest::ReadFile(cacheFile) == bytes);
        // The side file is written after the reply ends; removed before
        // that, the late write would describe the next round's cache.
        EXPECT_TRUE(test::waitUntil([&] {
            const Info info = ReadInfo(cacheFile);
            return info.size == kSize && info.ranges == std::vector<engine::ByteRange>{{0, kSize}};
        }));
        std::filesystem::remove(cacheFile);
        side.Remove();
    }
}

TEST_F(MVProxyRemoteTest, FilesOfTwoGibibytesAndMoreAreServedAndRecorded) {
    constexpr std::int64_t kSize = 2'684'354'560;  // 2.5 GiB, sparse
    { std::ofstream(root_ / "big.mp4"); }
    // Growing the file this way fills it with zeros without writing them, which is why the tail is
    // compared with zeros below.
    std::filesystem::resize_file(root_ / "big.mp4", kSize);
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    proxy_->SetTestPage(upstream.url("big.mp4"), cache_);
    // The range starts at 2684353560, beyond the 2147483647 that a signed 32-bit number can hold,
    // so an offset narrowed anywhere on the way would show up in the reply or the record.
    const mvtest::CurlReply tail = Curl(TestPage(), {"-r", std::to_string(kSize - 1000) + "-"});
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.Field("content-range"),
              "bytes " + std::to_string(kSize - 1000) + "-" + std::to_string(kSize - 1) + "/" + std::to_string(kSize));
    EXPECT_TRUE(tail.body == Bytes(1000, 0));
    ASSERT_TRUE(test::waitUntil([&] { return ReadInfo(cache_ / "big.mp4").ranges.size() == 1; }));
    EXPECT_EQ(ReadInfo(cache_ / "big.mp4").size, kSize);
    EXPECT_EQ(ReadInfo(cache_ / "big.mp4").ranges.front(), (engine::ByteRange{kSize - 1000, 1000}));
}

TEST_F(MVProxyRemoteTest, ACacheFolderThatCannotBeWrittenSendsThePlayerUpstream) {
    Serve("v.mp4", 100000);
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    // A regular file stands where a parent folder is needed, so creating the cache folder fails
    // whatever rights the test runs with.
    std::ofstream(dir_ / "plain") << "a file, no folder";
    proxy_->SetTestPage(upstream.url("v.mp4"), dir_ / "plain" / "mvtest");
    const std::string address = TestPage();
    // Asked twice to show that the redirect is repeated for later requests and not given just
    // once.
    for (const char* range : {"0-99", "100-199"}) {
        const mvtest::CurlReply reply = Curl(address, {"-r", range});
        EXPECT_EQ(reply.status, 302) << range;
        EXPECT_EQ(reply.Field("location"), upstream.url("v.mp4")) << range;
    }
    EXPECT_NE(Status().find("status:  3"), std::string::npos) << Status();
}

TEST_F(MVProxyRemoteTest, ADiskThatFillsEndsTheDownloadWithoutClaimingWhatIsNotOnIt) {
    // The mount holds a quarter of the 1 MiB file, so writing the cache must fail partway. Where
    // it can't be mounted the test is skipped.
    test::ScopedTmpfs small("size=256k", false);
    if (!small.mounted()) GTEST_SKIP() << small.why();
    constexpr std::int64_t kSize = 1024 * 1024;
    const Bytes bytes = Serve("v.mp4", kSize);
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    proxy_->SetTestPage(upstream.url("v.mp4"), small.path());
    const std::string address = TestPage();
    const mvtest::CurlReply cut = Curl(address);
    // The reply had already promised the full length when the disk filled, so ending the
    // connection early is how the failure reaches curl, which then exits with an error.
    EXPECT_NE(cut.exit, 0) << "the body was not cut";
    EXPECT_LT(cut.body.size(), static_cast<std::size_t>(kSize));
    EXPECT_TRUE(cut.body == mvtest::Slice(bytes, 0, static_cast<std::int64_t>(cut.body.size())));
    const Info info = ReadInfo(small / "v.mp4");
    const Bytes onDisk = mvtest::ReadFile(small / "v.mp4");
    // Each recorded range must lie inside the file and hold the right bytes, because a later run
    // would serve it without asking upstream. An empty record passes, as it claims nothing.
    for (const engine::ByteRange& range : info.ranges) {
        ASSERT_LE(range.offset + range.length, static_cast<std::int64_t>(onDisk.size()));
        EXPECT_TRUE(mvtest::Slice(onDisk, range.offset, range.length) ==
                    mvtest::Slice(bytes, range.offset, range.length));
    }
    // The failure outlasts the request that met it: the same address now redirects to the
    // upstream.
    const mvtest::CurlReply next = Curl(address);
    EXPECT_EQ(next.status, 302);
    EXPECT_EQ(next.Field("location"), upstream.url("v.mp4"));
    EXPECT_NE(Status().find("status:  3"), std::string::npos) << Status();
}

TEST_F(MVProxyRemoteTest, ThereIsNoTestPageWithoutATestVideoNorUnderAnotherTarget) {
    EXPECT_EQ(Curl(Base() + "/testmv").status, 404);
    // No server is started for this address. The page answers from the setting alone, without
    // contacting the upstream.
    proxy_->SetTestPage("http://127.0.0.1:1/v.mp4", cache_);
    EXPECT_EQ(Curl(Base() + "/testmv?x=1").status, 404);
    EXPECT_EQ(Curl(Base() + "/testmv").status, 200);
}

TEST_F(MVProxyRemoteTest, FfprobeReadsTheVideoThroughTheTestPage) {
    // A real video is needed here, since ffprobe has to parse the container.
    std::filesystem::copy_file(test::generatedMedia("mv.mp4"), root_ / "mv.mp4");
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    proxy_->SetTestPage(upstream.url("mv.mp4"), cache_);
    // The options reduce the output to the bare duration, with no section name before it, so that
    // it can be parsed as a number below.
    const test::ProcessResult probe =
        test::runProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", TestPage()});
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NEAR(std::stod(probe.output), 3.0, 0.1) << probe.output;
}

}  // namespace
