// The HTTP download protocol through the real network object: lighttpd as
// the standard range server, the Python upstream misbehaving in every way a
// range server can, and curl as the cross-check of what those servers send.
#include "engine/download/protocol/DownProtocolHttp.h"
#include "engine/download/protocol/HttpContentTypeRule.h"
#include "engine/download/protocol/HttpSpeedSplit.h"
#include "engine/download/protocol/HttpStatistics.h"
#include "engine/net/network/Network.h"

#include "../net/NetworkPeers.h"
#include "DownloadedBytes.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Lighttpd.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/ProtocolDownload.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/UpstreamPayload.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using engine::DownProtocolEventInfo;
using engine::DownProtocolHttp;
using test::SeenProtocolEvent;

/// A started network object with the user agent "A" and the network-type
/// name "wifi", as the download centre makes it.
class HttpProtocolNetwork {
public:
    // A constructor cannot use gtest's fatal assertions, so the result is kept and the fixtures
    // assert it in SetUp.
    HttpProtocolNetwork() { started = test::StartForHttp(network); }

    // Declared before the network, which holds a pointer to it. It is thus built earlier and
    // destroyed later than its user.
    test::FixedApp app;
    communicate::Network network{&app};
    bool started = false;
};

/// One download: the protocol, the executor and the task stand-in writing
/// into `file`.
struct HttpTestDownload {
    // The task and the protocol need each other: the protocol reports its events to the task, and
    // the task calls the protocol for its ticks and for With. Both links are made here, before
    // Start, so that no event finds its receiver missing.
    HttpTestDownload(const std::vector<std::string>& urls, const std::string& hints, const std::string& extension,
                     bool rangeBlock, communicate::Network& network, const std::filesystem::path& file,
                     test::ManualClockScope* clock)
        : task(std::make_shared<test::ProtocolDownload>(file, clock)),
          protocol(std::make_shared<DownProtocolHttp>(urls, hints, extension, rangeBlock, 7, network, pool)) {
        protocol->SetCallback(task);
        task->Attach(protocol);
    }
    // The ticks end first, so none of them reaches a protocol that is being stopped. Stop(nullptr)
    // asks for no statistics. Some tests have by then called Stop themselves to get them, so a
    // second call has to work.
    ~HttpTestDownload() {
        task->StopTicks();
        task->With([](engine::IDownProtocol& p) { p.Stop(nullptr); });
    }

    bool Start(std::int64_t size, std::int64_t offset) {
        // Calls into the protocol go through the task's With, also those the tests make while a
        // download runs. The ticks begin only after Start has returned, whatever its result.
        const bool started = task->With([&](engine::IDownProtocol& p) { return p.Start(size, offset, false); });
        task->StartTicks();
        return started;
    }
    std::optional<SeenProtocolEvent> WaitForEnd() {
        // The wait gives up after 60 seconds and the result is then empty. A download that hangs
        // thus fails the comparison in the test and does not block the run.
        test::waitUntil([&] { return task->End().has_value(); }, std::chrono::seconds(60));
        return task->End();
    }

    // Declared before the protocol, which is constructed with it. The constructor's initializer
    // list relies on that order, and the pool is destroyed only after this object has let go of
    // protocol and task.
    engine::TaskPool pool{2};
    std::shared_ptr<test::ProtocolDownload> task;
    std::shared_ptr<DownProtocolHttp> protocol;
};

// The fields are the event type, a size and an error code. A kFileSize event fills the second, a
// failure the third, and a finish leaves both at 0.
const SeenProtocolEvent kHttpFinished{DownProtocolEventInfo::kFinished, 0, 0};

/// Events reach the task through a pool of two workers, so a finish may be
/// handled before the size that was posted ahead of it: only that an event
/// was seen can be relied on, not where.
bool Saw(const test::ProtocolDownload& task, const SeenProtocolEvent& event) {
    // Works on a copy, so the search is not disturbed by events that the workers add meanwhile.
    const std::vector<SeenProtocolEvent> events = task.Events();
    return std::find(events.begin(), events.end(), event) != events.end();
}

// ---------------------------------------------------------------------------
// Rules without a server.

TEST(DownProtocolHttpRulesTest, ContentTypeRuleRefusesTextAndImagesForListedExtensions) {
    struct Case {
        const char* extension;
        const char* contentType;
        bool accepted;
    };
    // Leading dots do not count, be it one or two. "mp4" and the empty extension are not on the
    // list, so even text/html passes for them. A missing content type passes for a listed
    // extension too, since there is nothing to hold against it.
    for (const Case& c : {Case{"mp3", "text/html; charset=utf-8", false}, Case{".mp3", "image/png", false},
                          Case{"..flac", "text/plain", false}, Case{"m4a", "audio/mp4", true},
                          Case{"so", "text/x-c", false}, Case{"apk", "application/octet-stream", true},
                          Case{"mp4", "text/html", true}, Case{"", "text/html", true}, Case{"wav", "", true}}) {
        SCOPED_TRACE(std::string(c.extension) + " " + c.contentType);
        EXPECT_EQ(engine::IsContentTypeAccepted(c.extension, c.contentType), c.accepted);
    }
}

TEST(DownProtocolHttpRulesTest, EntryErrorCodesMapToReportCodes) {
    // Three kinds of entries: the protocol's own small codes, HTTP statuses, and the rest.
    // Statuses from 100 to 599 report as 14, except those from 200 to 299, which report as 2 like
    // unknown codes. The pairs 99/100, 199/200, 299/300 and 599/600 hold both sides of each edge.
    const std::vector<std::pair<std::int32_t, std::int32_t>> table{
        {0, 0},  {1, 2},  {2, 11},   {3, 12},   {4, 12},  {7, 12},  {8, 13},   {10, 13},  {11, 9},   {12, 3},  {13, 12},
        {14, 2}, {99, 2}, {100, 14}, {199, 14}, {200, 2}, {299, 2}, {300, 14}, {404, 14}, {599, 14}, {600, 2}, {-1, 2}};
    for (const auto& [error, report] : table) EXPECT_EQ(engine::HttpReportCode(error), report) << error;
}

TEST(DownProtocolHttpRulesTest, SpeedBudgetFavoursTheFocusConnection) {
    struct Case {
        std::int32_t budget;
        std::size_t connections;
        bool focus;
        std::int64_t focusShare, otherShare;
    };
    // With a focus connection it gets the whole budget, and the others get a small share beside
    // it: 6666 each for 100000 over three connections, and 5120 for a budget of -1 or 0 or when
    // the focus is alone. Without one the budget is divided evenly, 90000 over three giving 30000,
    // while -1 and 0 are passed on as they are.
    for (const Case& c : {Case{100000, 3, true, 100000, 6666}, Case{-1, 3, true, -1, 5120}, Case{0, 3, true, 0, 5120},
                          Case{100000, 1, true, 100000, 5120}, Case{90000, 3, false, 30000, 30000},
                          Case{-1, 2, false, -1, -1}, Case{0, 2, false, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.budget) + "/" + std::to_string(c.connections) + (c.focus ? " focus" : ""));
        const engine::HttpSpeedShares shares = engine::SplitHttpSpeed(c.budget, c.connections, c.focus);
        // The focus share is checked only where a focus connection exists. In the other cases the
        // table's third number is there for symmetry.
        if (c.focus) {
            EXPECT_EQ(shares.focus, c.focusShare);
        }
        EXPECT_EQ(shares.other, c.otherShare);
    }
}

// ---------------------------------------------------------------------------
// Against the Python upstream.

constexpr std::int64_t kUpstreamFileSize = 1000000;

// Runs the Python script as a child process and downloads from it under a manual clock. What a
// test learns comes from three places: the events of the task, the written file and the script's
// request log.
class DownProtocolHttpUpstreamTest : public testing::Test {
protected:
    void SetUp() override {
        // The script prints its port as its first line. Waiting for the line break makes sure that
        // the number is complete before it is parsed.
        ASSERT_TRUE(upstream_.readUntil("\n")) << "the upstream printed no port";
        port_ = std::stoi(upstream_.output());
        ASSERT_TRUE(net_.started);
    }

    std::string FileUrl(const std::string& mode, std::int64_t size = kUpstreamFileSize) const {
        // The mode is pasted into the query as it stands, so "ok&type=text/html" selects the mode
        // "ok" and adds a type parameter. The key is read at the time of the call: a test that
        // changes key_ has to do so before it builds the URL.
        return "http://127.0.0.1:" + std::to_string(port_) + "/file/song.mp3?size=" + std::to_string(size) +
               "&mode=" + mode + "&key=" + key_;
    }
    std::string RequestLog() const { return test::fileText(log_); }
    std::vector<std::string> RequestLines() const {
        // One element per log line. Tests use both the number of requests and their order.
        std::vector<std::string> lines;
        std::istringstream in(RequestLog());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    /// The written bytes from `offset` on equal the source's.
    void ExpectDownloaded(std::int64_t offset) const {
        const std::string written = test::fileText(dir_ / "out.bin");
        // Guards the substr below, which throws when the offset lies beyond the end. The exact
        // length is settled by the hash: a byte too many at the end changes it.
        ASSERT_GE(written.size(), static_cast<std::size_t>(kUpstreamFileSize));
        // Bytes before the offset are left out because a resumed download does not fetch them. For
        // an offset of 200000 the remaining 800000 are compared.
        EXPECT_EQ(test::sha256Hex(written.substr(static_cast<std::size_t>(offset))),
                  test::sha256Hex(test::upstreamPayload(static_cast<std::size_t>(offset),
                                                        static_cast<std::size_t>(kUpstreamFileSize - offset))));
    }
    std::unique_ptr<HttpTestDownload> MakeDownload(const std::vector<std::string>& urls, bool rangeBlock,
                                                   const std::string& extension = "mp3",
                                                   const std::string& hints = "") {
        // The downloads of a test share one output file, so its content has to be checked before
        // the next download is made.
        return std::make_unique<HttpTestDownload>(urls, hints, extension, rangeBlock, net_.network, dir_ / "out.bin",
                                                  &clock_);
    }

    test::TempDir dir_;
    std::filesystem::path log_ = dir_ / "requests.log";
    // The process starts when the fixture is built, with the log path as its argument. That is why
    // the folder and log_ are declared before it, and why SetUp finds it running.
    test::ChildProcess upstream_{{"python3", HTTP_UPSTREAM_SCRIPT, log_.string()}};
    int port_ = 0;
    // A fresh key per test: the upstream counts requests per key and mode.
    std::string key_ = std::to_string(std::random_device{}());
    // Declared before the network, so the network is created under the manual clock and is gone
    // before the clock is given back.
    test::ManualClockScope clock_;
    HttpProtocolNetwork net_;
};

// Sends each kind of misbehaviour through the same steps. A case without a failure has to end with
// the complete file, so recovery is judged by content and not only by the finish event.
TEST_F(DownProtocolHttpUpstreamTest, MisbehavingServersEndInTheFileOrTheirFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> modes;  // one URL each
        bool rangeBlock;
        std::int64_t offset;
        std::int32_t requestTimeout;
        std::string extension;
        std::optional<SeenProtocolEvent> failure;  // none: the file arrives
    };
    // Some cases form pairs. A server without range support ends a resume at 200000 with error 10,
    // but with a second URL the file still arrives. HTML is refused for "mp3" with error 9 and
    // accepted for "bin", as the content type rule says.
    const std::vector<Case> cases{
        {"drops mid-range", {"drop"}, true, 0, 0, "mp3", std::nullopt},
        {"drops mid-file", {"drop"}, false, 0, 0, "mp3", std::nullopt},
        {"200 to a resume", {"norange"}, false, 200000, 0, "mp3", SeenProtocolEvent{2, 0, 10}},
        {"200 to a range, sane second URL", {"norange", "ok"}, true, 0, 0, "mp3", std::nullopt},
        {"stalls after the head", {"stall"}, true, 0, 2000, "mp3", std::nullopt},
        {"file replaced by another size", {"resize"}, true, 0, 0, "mp3", SeenProtocolEvent{2, 0, 8}},
        {"206 length off its range", {"badlength"}, true, 0, 0, "mp3", SeenProtocolEvent{2, 0, 8}},
        {"short body then close", {"short"}, true, 0, 0, "mp3", std::nullopt},
        {"html for an mp3", {"ok&type=text/html"}, true, 0, 0, "mp3", SeenProtocolEvent{2, 0, 9}},
        {"html for an unlisted extension", {"ok&type=text/html"}, true, 0, 0, "bin", std::nullopt},
        {"404", {"404"}, true, 0, 0, "mp3", SeenProtocolEvent{2, 0, 404}},
        {"500", {"500"}, false, 0, 0, "mp3", SeenProtocolEvent{2, 0, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The upstream counts requests per key, so each case needs its own, or it would start with
        // the counts of the one before. The key goes into a URL, hence without spaces: "drops
        // mid-file" becomes "dropsmid-file".
        key_ = c.name;
        std::erase(key_, ' ');
        std::vector<std::string> urls;
        for (const std::string& mode : c.modes) urls.push_back(FileUrl(mode));
        const auto download = MakeDownload(urls, c.rangeBlock, c.extension);
        // Only the stalling server needs this: its connection ends through the time-out. A value
        // of 0 leaves the protocol's default in place.
        if (c.requestTimeout > 0) download->protocol->SetRequestTimeout(c.requestTimeout);
        ASSERT_TRUE(download->Start(kUpstreamFileSize, c.offset));
        const std::optional<SeenProtocolEvent> end = download->WaitForEnd();
        // Has to be fatal, because the optional is dereferenced right below.
        ASSERT_TRUE(end.has_value()) << "the download never ended";
        if (c.failure) {
            EXPECT_EQ(*end, *c.failure);
        } else {
            EXPECT_EQ(*end, kHttpFinished);
            ExpectDownloaded(c.offset);
        }
    }
}

// A single URL that answers 404 is asked twice before the download fails, which the two log lines
// show. The rest of the test reads the statistics of such a failed run.
TEST_F(DownProtocolHttpUpstreamTest, HttpFailuresEndOnlyAfterTheEntrysSecond) {
    const auto download = MakeDownload({FileUrl("404")}, false);
    ASSERT_TRUE(download->Start(kUpstreamFileSize, 0));
    EXPECT_EQ(download->WaitForEnd(), (SeenProtocolEvent{2, 0, 404}));
    EXPECT_EQ(RequestLines().size(), 2u) << RequestLog();

    engine::DownProtocolStatistics statistics;
    download->task->With([&](engine::IDownProtocol& p) { p.Stop(&statistics); });
    // The record is held without its type, so the cast is right only for statistics of the HTTP
    // protocol. The pointer made by the cast is gone after this line, but statistics.data still
    // owns the record, so the reference stays valid.
    const auto& record = *std::static_pointer_cast<engine::HttpStatistics>(statistics.data);
    EXPECT_EQ(record.hostResults, "127.0.0.1,0");
    // Stays empty because no URL delivered the file.
    EXPECT_EQ(record.usedUrls, "");
    ASSERT_EQ(record.urls.size(), 1u);
    // The status 404 passes through the mapping tested above, where 100 to 599 outside the 200s
    // become 14.
    EXPECT_EQ(record.urls[0].code, 14) << "a 404 reports as an HTTP status";
}

// With the network set offline the first failure is final, although a good second URL is left.
// Online, a server in the mode "drop" is recovered from even without another URL.
TEST_F(DownProtocolHttpUpstreamTest, OfflineFailureEndsAtOnceWithUrlsLeft) {
    net_.network.SetOnline(0);
    const auto download = MakeDownload({FileUrl("drop"), FileUrl("ok")}, false);
    ASSERT_TRUE(download->Start(kUpstreamFileSize, 0));
    EXPECT_EQ(download->WaitForEnd(), (SeenProtocolEvent{3, 0, 11}));
}

// Reads the exact ranges and user agents from the request log, once for each mode.
TEST_F(DownProtocolHttpUpstreamTest, RequestsAskForTheirRangesWithOneUserAgent) {
    {
        // The block ends this download before the next one starts, so the first two log lines can
        // only be its own.
        const auto download = MakeDownload({FileUrl("ok", 100500)}, false);
        // Of 100500 bytes 100000 are missing after offset 500. The protocol asks for that many
        // from byte 0, which is 0-99999, and the last 500 then come with the open range from
        // 100000.
        ASSERT_TRUE(download->Start(100500, 500));
        EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    }
    {
        const auto download = MakeDownload({FileUrl("ok")}, true);
        // Changes only the user agent, which gains "VIP" between the mode and the network type.
        download->protocol->SetVip(true);
        // A size of 0 means that it is not known yet, which is what brings about the probe for a
        // single byte.
        ASSERT_TRUE(download->Start(0, 0));
        EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    }
    const std::vector<std::string> lines = RequestLines();
    // A lower bound only: how many block requests follow the probe is not what this test fixes.
    ASSERT_GE(lines.size(), 3u) << RequestLog();
    // An offset just past the start is fetched from byte 0 with the length
    // asked for; the rest up to the known size is an open range.
    EXPECT_NE(lines[0].find(" bytes=0-99999 1 A-DownloadRangeNotBlock-wifi"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" bytes=100000- 1 A-DownloadRangeNotBlock-wifi"), std::string::npos) << lines[1];
    // Block mode probes an unknown size with its first byte.
    EXPECT_NE(lines[2].find("size=1000000&mode=ok&key=" + key_ + " bytes=0-0 1 A-DownloadRangeBlock-VIP-wifi"),
              std::string::npos)
        << lines[2];
}

// The counterpart to the ranges above: without blocks, and with nothing to resume, one plain
// request has to do. A server without range support can then serve the file as well.
TEST_F(DownProtocolHttpUpstreamTest, WholeFileFromZeroSendsNoRange) {
    const auto download = MakeDownload({FileUrl("ok")}, false);
    ASSERT_TRUE(download->Start(kUpstreamFileSize, 0));
    EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    ExpectDownloaded(0);
    const std::vector<std::string> lines = RequestLines();
    ASSERT_EQ(lines.size(), 1u) << RequestLog();
    // The log has a dash where the other requests show their range.
    EXPECT_NE(lines[0].find(" - 1 "), std::string::npos) << lines[0];
    EXPECT_TRUE(Saw(*download->task, {DownProtocolEventInfo::kFileSize, kUpstreamFileSize, 0}));
}

TEST_F(DownProtocolHttpUpstreamTest, AddressHintsCarryTheRequestUnlessAnHttpProxyIsSet) {
    // Names under .invalid are reserved and do not resolve, so the file can arrive only by way of
    // the hint. The URL has no port either: the hint, in the form host:address:port, supplies
    // both.
    const std::string hinted = "http://hinted.invalid/file/song.mp3?size=" + std::to_string(kUpstreamFileSize);
    const std::string hints = "hinted.invalid:127.0.0.1:" + std::to_string(port_);
    {
        const auto download = MakeDownload({hinted}, true, "mp3", hints);
        ASSERT_TRUE(download->Start(kUpstreamFileSize, 0));
        EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
        ExpectDownloaded(0);
    }
    // Taken before the second download. If the hint were still followed in spite of the proxy, the
    // upstream would log a request and the count would grow.
    const std::size_t served = RequestLines().size();
    communicate::THttpProxy proxy;
    proxy.type = communicate::THttpProxy::kHttp;
    proxy.host = "127.0.0.1";
    // Nothing listens on this port, so the proxy cannot carry the request. The hint would lead to
    // a working server, but with a proxy set it must not be used.
    proxy.port = test::closedPort();
    net_.network.SetHttpProxy(proxy);
    const auto download = MakeDownload({hinted}, true, "mp3", hints);
    ASSERT_TRUE(download->Start(kUpstreamFileSize, 0));
    EXPECT_EQ(download->WaitForEnd(), (SeenProtocolEvent{DownProtocolEventInfo::kNoRequest, 0, 1}));
    EXPECT_EQ(RequestLines().size(), served);
}

TEST_F(DownProtocolHttpUpstreamTest, NoUrlsMeansNoRequest) {
    const auto download = MakeDownload({}, true);
    // Start still returns true with an empty list. The caller learns of the problem from the
    // event, as with other failures, and not from the return value.
    ASSERT_TRUE(download->Start(kUpstreamFileSize, 0));
    EXPECT_EQ(download->WaitForEnd(), (SeenProtocolEvent{DownProtocolEventInfo::kNoRequest, 0, 1}));
}

// A wake event asks the task to call the protocol back. Until that call comes, further changes
// must not post more events, or a burst of reads would fill the pool with them.
TEST_F(DownProtocolHttpUpstreamTest, WakesCollapseIntoOneEventUntilOnWake) {
    /// Counts wake events without answering them.
    struct WakeCounter : engine::DownProtocolCallback {
        void OnEvent(const DownProtocolEventInfo& event) override {
            // Does not call OnWake in return, so the protocol goes on regarding its first wake as
            // unanswered.
            if (event.type == DownProtocolEventInfo::kWake) ++wakes;
        }
        void AddBytes(std::int64_t) override {}
        bool OpenStream(int*) override { return true; }
        // Atomic because the pool's worker counts while the test thread reads.
        std::atomic<int> wakes{0};
    };
    // One worker, so the tasks run one after the other. The marker posted below depends on this:
    // with two workers it could overtake a wake.
    engine::TaskPool pool(1);
    const auto counter = std::make_shared<WakeCounter>();
    // Without URLs no step issues a request, so only the wakes post events.
    const auto protocol =
        std::make_shared<DownProtocolHttp>(std::vector<std::string>{}, "", "mp3", true, 7, net_.network, pool);
    protocol->SetCallback(counter);
    for (int i = 0; i < 20; ++i) protocol->AddReadRange(i * 1000, 1000);
    std::atomic<bool> drained{false};
    // Posted after the twenty calls, so once it has run, the wakes posted before it have been
    // counted. Without it the count of 1 could be read too early.
    pool.Post([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }));
    EXPECT_EQ(counter->wakes, 1);

    // Answers the first wake. The next change, here a removed range, may then post an event again,
    // which brings the count to 2.
    protocol->OnWake();
    protocol->RemoveReadRange(0, 1000);
    ASSERT_TRUE(test::waitUntil([&] { return counter->wakes == 2; }));
}

// The refusing URL is listed first, so the download meets it and has to move on. How each URL
// fared is then checked in two places: the statistics from Stop and the reports to the observer.
TEST_F(DownProtocolHttpUpstreamTest, StopHandsBackHowEachUrlFared) {
    /// Keeps "result url" of every URL report.
    struct UrlReports : engine::UrlObserver {
        void OnUrlResult(std::int32_t result, const std::string& url, const std::string&) override {
            // The reports come from the download's side while the test thread runs on, so the list
            // is locked here and again where it is read.
            const std::lock_guard lock(mutex);
            reports.push_back(std::to_string(result) + " " + url);
        }
        void OnUrlChanged(const std::string&, const std::string&, const std::string&, const std::string&) override {}
        std::mutex mutex;
        std::vector<std::string> reports;
    };
    const std::string refusing = FileUrl("404");
    const std::string serving = FileUrl("ok");
    const auto download = MakeDownload({refusing, serving}, true);
    const auto observer = std::make_shared<UrlReports>();
    download->protocol->SetUrlObserver(observer);
    ASSERT_TRUE(download->Start(kUpstreamFileSize, 0));
    ASSERT_EQ(download->WaitForEnd(), kHttpFinished);
    ExpectDownloaded(0);

    engine::DownProtocolStatistics statistics;
    download->task->With([&](engine::IDownProtocol& p) { p.Stop(&statistics); });
    // The name says which type stands behind the untyped data pointer, so it is checked before the
    // cast.
    EXPECT_EQ(statistics.name, "http_statistics");
    ASSERT_TRUE(statistics.data);
    const auto& record = *std::static_pointer_cast<engine::HttpStatistics>(statistics.data);
    EXPECT_EQ(record.code, 0);
    EXPECT_EQ(record.usedUrls, serving);
    // Each block in flight on the refusing URL failed there; the URL that
    // served the file holds its trail and no failure.
    for (const auto& url : record.urls) {
        SCOPED_TRACE(url.url);
        // 14 is what a 404 reports as. The serving URL has to stay at 0 even though the same
        // download failed elsewhere.
        EXPECT_EQ(url.code, url.url == serving ? 0 : 14);
        if (url.url == serving) {
            EXPECT_NE(url.trail.find("@127.0.0.1"), std::string::npos) << url.trail;
        }
    }
    // The loop above would also pass on an empty list, so the serving URL is looked for on its
    // own.
    EXPECT_NE(std::find_if(record.urls.begin(), record.urls.end(), [&](const auto& url) { return url.url == serving; }),
              record.urls.end());

    const std::lock_guard lock(observer->mutex);
    // A result of 1 goes with the URL that served the file and must not be reported for the
    // refusing one.
    EXPECT_NE(std::find(observer->reports.begin(), observer->reports.end(), "1 " + serving), observer->reports.end());
    EXPECT_EQ(std::find(observer->reports.begin(), observer->reports.end(), "1 " + refusing), observer->reports.end());
}

// ---------------------------------------------------------------------------
// Against lighttpd.

class DownProtocolHttpLighttpdTest : public testing::Test {
protected:
    // The served files lie in a subfolder, while the server's own files and out.bin stay beside it
    // and are not served. This fixture has no manual clock: its downloads get a null clock, and
    // the time-outs in these tests pass in real time.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "root");
        test::writeFileBytes(dir_ / "root" / "song.mp3",
                             {reinterpret_cast<const std::uint8_t*>(song_.data()), song_.size()});
        test::writeFileBytes(dir_ / "root" / "long.mp3",
                             {reinterpret_cast<const std::uint8_t*>(longSong_.data()), longSong_.size()});
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path());
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
        ASSERT_TRUE(net_.started);
    }
    std::unique_ptr<HttpTestDownload> MakeDownload(const std::string& name, bool rangeBlock) {
        return std::make_unique<HttpTestDownload>(std::vector<std::string>{server_->url(name)}, "", "mp3", rangeBlock,
                                                  net_.network, dir_ / "out.bin", nullptr);
    }
    std::string Written() const { return test::fileText(dir_ / "out.bin"); }

    test::TempDir dir_;
    const std::string song_ = test::seededBytes(8 * 1024 * 1024, 67);
    // A round decimal length, which keeps the range arithmetic in the read-range test easy to
    // follow.
    const std::string longSong_ = test::seededBytes(10000000, 76);
    std::unique_ptr<test::LighttpdServer> server_;
    HttpProtocolNetwork net_;
};

TEST_F(DownProtocolHttpLighttpdTest, FileArrivesWholeInEitherMode) {
    for (const bool rangeBlock : {false, true}) {
        // The size 0 stands for unknown, so each mode runs once having to find out the length and
        // once being told it.
        for (const std::int64_t size : {std::int64_t{0}, static_cast<std::int64_t>(song_.size())}) {
            SCOPED_TRACE(std::string(rangeBlock ? "block" : "no block") + " size " + std::to_string(size));
            const auto download = MakeDownload("song.mp3", rangeBlock);
            ASSERT_TRUE(download->Start(size, 0));
            EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
            EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(song_));
        }
    }
}

// Moves the position of a running block download twice, and then checks in the log that requests
// began at both places. The final hash shows that the bytes skipped by the jumps were fetched as
// well.
TEST_F(DownProtocolHttpLighttpdTest, ReadRangesMoveTheRequests) {
    const auto download = MakeDownload("long.mp3", true);
    ASSERT_TRUE(download->Start(static_cast<std::int64_t>(longSong_.size()), 0));
    download->task->With([](engine::IDownProtocol& p) {
        // Close to the end: the read position moves back to the last 64 KiB.
        p.SetReadRange(9990000, 1000);
        p.AddReadRange(5000000, 300000);
    });
    // 10000000 minus 65536 is 9934464. The range set at 9990000 lies beyond that point, so the
    // request has to start at 9934464.
    ASSERT_TRUE(test::waitUntil([&] { return server_->accessLog().find("bytes=9934464-") != std::string::npos; }))
        << server_->accessLog();
    // Removing a range takes away its priority, not its bytes: the file must still be complete at
    // the end.
    download->task->With([](engine::IDownProtocol& p) { p.RemoveReadRange(5000000, 300000); });
    EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(longSong_));
    EXPECT_NE(server_->accessLog().find("bytes=5000000-"), std::string::npos) << server_->accessLog();
}

TEST_F(DownProtocolHttpLighttpdTest, PausedConnectionResumesOnEachBudget) {
    const auto download = MakeDownload("song.mp3", false);
    ASSERT_TRUE(download->Start(static_cast<std::int64_t>(song_.size()), 0));
    // The first event shows that a server's answer was accepted, so the budget below meets a
    // connection that is already transferring.
    ASSERT_TRUE(test::waitUntil([&] { return !download->task->Events().empty(); })) << "no head accepted";
    download->task->With([](engine::IDownProtocol& p) { p.SetHttpSpeed(0); });
    // Each budget must move the transfer on, from a paused link included.
    for (int budget = 0; budget < 40 && !download->task->End(); ++budget) {
        const std::int64_t before = download->task->Written();
        download->task->With([](engine::IDownProtocol& p) { p.SetHttpSpeed(512 * 1024); });
        // The end counts as progress too: the last budget may finish the file before Written is
        // read again.
        ASSERT_TRUE(test::waitUntil([&] { return download->task->Written() > before || download->task->End(); }))
            << "a budget on a paused connection delivered nothing";
    }
    // A budget of -1 lifts the limit, so what is left arrives without further budgets.
    download->task->With([](engine::IDownProtocol& p) { p.SetHttpSpeed(-1); });
    EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(song_));
}

TEST_F(DownProtocolHttpLighttpdTest, BudgetGivenBeforeTheHeadHoldsTheConnection) {
    const auto download = MakeDownload("song.mp3", false);
    // As a task does: its budget is set before any connection has a head.
    download->task->With([](engine::IDownProtocol& p) { p.SetHttpSpeed(0); });
    ASSERT_TRUE(download->Start(static_cast<std::int64_t>(song_.size()), 0));
    // The zero budget holds back the body but not the head, so the event for it still has to come.
    ASSERT_TRUE(test::waitUntil([&] { return !download->task->Events().empty(); })) << "no head accepted";
    // Unpaced, the loopback hands the whole file over well within this wait.
    EXPECT_FALSE(test::waitUntil([&] { return download->task->End().has_value(); }, std::chrono::seconds(2)))
        << "the connection read past a zero budget";
    // Some bytes may come in before the connection is held, so zero is not demanded. Less than a
    // quarter, 2 MiB of the 8, is still far from an unpaced transfer.
    EXPECT_LT(download->task->Written(), static_cast<std::int64_t>(song_.size()) / 4);
    download->task->With([](engine::IDownProtocol& p) { p.SetHttpSpeed(-1); });
    EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(song_));
}

// The network delivers faster than the task writes, and the difference has to wait somewhere. The
// test checks that the protocol pauses its connections and does not pile up the file in memory.
TEST_F(DownProtocolHttpLighttpdTest, SlowWriterBoundsWhatTheProtocolHolds) {
    const std::string big = test::seededBytes(40 * 1024 * 1024, 41);
    test::writeFileBytes(dir_ / "root" / "big.mp3", {reinterpret_cast<const std::uint8_t*>(big.data()), big.size()});
    for (const bool rangeBlock : {false, true}) {
        SCOPED_TRACE(rangeBlock ? "block" : "no block");
        const auto download = MakeDownload("big.mp3", rangeBlock);
        // 50 MiB/s: far slower than the loopback, so unbounded the protocol
        // would hold most of the file by the time the writer looks again.
        download->task->SetWriteDelayPerMiB(std::chrono::milliseconds(20));
        ASSERT_TRUE(download->Start(static_cast<std::int64_t>(big.size()), 0));
        EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
        EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(big));
        // The limit, and what the connections had read when they paused.
        EXPECT_LE(download->task->PeakTakenBytes(), 6 * 1024 * 1024);
    }
}

// A server that sends a byte now and then keeps its link alive but the
// download from ending: its window passes with too little, and the next
// URL, an honest one, brings the file.
TEST_F(DownProtocolHttpLighttpdTest, ADrippingServerIsLeftForTheNextUrl) {
    // Serves the same folder as lighttpd, so both URLs lead to the same bytes and only the pace
    // differs.
    const test::LoopbackHttpServer dripping(dir_ / "root");
    ASSERT_NE(dripping.port(), 0);
    const auto download = std::make_unique<HttpTestDownload>(
        std::vector<std::string>{dripping.url("song.mp3?drip=200"), server_->url("song.mp3")}, "", "mp3", false,
        net_.network, dir_ / "out.bin", nullptr);
    // A window of 2000 ms that must bring at least 1024 bytes. With one byte every 200 ms the
    // server manages about ten, so the first window already decides against it.
    download->protocol->SetMinimumProgress(2000, 1024);
    ASSERT_TRUE(download->Start(static_cast<std::int64_t>(song_.size()), 0));
    EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(song_));
    EXPECT_EQ(dripping.mostBodiesAtOnce(), 1) << "the dripping server was tried first";
    // The server notes the close in its own log only when it notices it, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return test::fileText(dir_ / "bodies.log").find("- ") != std::string::npos; }))
        << "its link was closed, not left dripping";
}

// A head that trickles in never lets its connection go idle: it is given up
// at the request time-out, as a silent server is, and the next URL serves
// the file or, with none left, the download fails.
TEST_F(DownProtocolHttpLighttpdTest, AHeadThatNeverEndsIsGivenUpAtTheRequestTimeOut) {
    const test::LoopbackHttpServer dripping(dir_ / "root");
    ASSERT_NE(dripping.port(), 0);
    // One byte of the head comes every 500 ms, so a limit on idle time alone would not run out.
    // The time-out has to count from the request.
    const std::string endless = dripping.url("song.mp3?headdrip=500");
    struct Case {
        const char* name;
        std::vector<std::string> urls;
        std::optional<SeenProtocolEvent> failure;  // none: the file arrives
    };
    // The same endless head with and without a way out. Alone it ends in error 3, which the
    // mapping tested above turns into report code 12.
    for (const Case& c : {Case{"with an honest second URL", {endless, server_->url("song.mp3")}, std::nullopt},
                          Case{"alone", {endless}, SeenProtocolEvent{DownProtocolEventInfo::kFailed, 0, 3}}}) {
        SCOPED_TRACE(c.name);
        const auto download =
            std::make_unique<HttpTestDownload>(c.urls, "", "mp3", false, net_.network, dir_ / "out.bin", nullptr);
        // Well above the pause between two bytes of the head.
        download->protocol->SetRequestTimeout(2000);
        ASSERT_TRUE(download->Start(static_cast<std::int64_t>(song_.size()), 0));
        const std::optional<SeenProtocolEvent> end = download->WaitForEnd();
        ASSERT_TRUE(end.has_value()) << "the download never ended";
        if (c.failure) {
            EXPECT_EQ(*end, *c.failure);
        } else {
            EXPECT_EQ(*end, kHttpFinished);
            EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(song_));
        }
    }
}

// A link above the progress floor that would still take hours for the rest
// of the file is left for a URL that may serve it in time; as the only
// source it is kept, since it is the one that brings anything.
TEST_F(DownProtocolHttpLighttpdTest, ALinkFarTooSlowForTheRestGivesWayToAnotherUrl) {
    const test::LoopbackHttpServer slow(dir_ / "root");
    ASSERT_NE(slow.port(), 0);
    // About 200 bytes a second: far above the floor, and half a day for 8 MiB.
    const std::string crawling = slow.url("song.mp3?drip=5");
    // The checks inside use EXPECT because a lambda that returns a value cannot contain gtest's
    // fatal assertions.
    const auto start = [&](const std::vector<std::string>& urls) {
        auto download =
            std::make_unique<HttpTestDownload>(urls, "", "mp3", false, net_.network, dir_ / "out.bin", nullptr);
        // No floor: the rest of the file alone judges the link.
        download->protocol->SetMinimumProgress(4000, 0);
        EXPECT_TRUE(download->Start(static_cast<std::int64_t>(song_.size()), 0));
        return download;
    };
    {
        SCOPED_TRACE("with an honest second URL");
        const auto download = start({crawling, server_->url("song.mp3")});
        EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
        EXPECT_EQ(test::sha256Hex(Written()), test::sha256Hex(song_));
        EXPECT_EQ(slow.mostBodiesAtOnce(), 1) << "the slow server was tried first";
    }
    {
        SCOPED_TRACE("alone");
        const auto download = start({crawling});
        // Several windows' worth: each of them judged the link.
        ASSERT_TRUE(test::waitUntil([&] { return download->task->Written() >= 2000 || download->task->End(); },
                                    std::chrono::seconds(120)));
        EXPECT_EQ(download->task->End(), std::nullopt) << "the only source was given up";
    }
}

// A run stopped after every byte was recorded resumes, without the size, with
// an open range from the recorded end: its 416 says nothing is missing.
TEST_F(DownProtocolHttpLighttpdTest, A416FromTheRecordedEndFinishesAtThatSize) {
    const auto download = MakeDownload("song.mp3", false);
    // Size unknown and offset at the very end, so the request is for bytes from 8388608 on, one
    // past the last byte of the file.
    ASSERT_TRUE(download->Start(0, static_cast<std::int64_t>(song_.size())));
    EXPECT_EQ(download->WaitForEnd(), kHttpFinished);
    // Nothing is written in this run, so the reported size is the evidence: the protocol has to
    // learn the length although no byte of the body was sent.
    EXPECT_TRUE(Saw(*download->task, {DownProtocolEventInfo::kFileSize, static_cast<std::int64_t>(song_.size()), 0}));
    // The log puts the status right behind the range, so one search covers both the request and
    // its answer.
    const std::string asked = "bytes=" + std::to_string(song_.size()) + "- 416";
    EXPECT_TRUE(test::waitUntil([&] { return server_->accessLog().find(asked) != std::string::npos; }))
        << server_->accessLog();
}

// ---------------------------------------------------------------------------
// curl's view of what the servers send.

TEST_F(DownProtocolHttpLighttpdTest, CurlSeesRangesAnsweredAsAsked) {
    // curl writes the headers to its standard output through "-D -" and throws the body away, so
    // the output holds the answer's head alone. The range has both ends included: 100-199 is 100
    // bytes.
    const test::ProcessResult head =
        test::runProcess({"curl", "-s", "-r", "100-199", "-D", "-", "-o", "/dev/null", server_->url("song.mp3")});
    EXPECT_NE(head.output.find("206"), std::string::npos) << head.output;
    // 8388608 is the full 8 MiB of the file, which the server has to name even when it sends only
    // a part.
    EXPECT_NE(head.output.find("Content-Range: bytes 100-199/8388608"), std::string::npos) << head.output;
    EXPECT_NE(head.output.find("Content-Length: 100"), std::string::npos) << head.output;
}

TEST_F(DownProtocolHttpUpstreamTest, CurlSeesHowTheUpstreamMisbehaves) {
    struct Case {
        const char* mode;
        std::vector<std::string> expected;
    };
    // Confirms the script's side of the cases above: "norange" answers 200 with the full length,
    // and "badlength" announces 90 bytes for a range of 100. If the script changed, this test
    // would show it apart from the protocol.
    for (const Case& c : {Case{"ok", {"HTTP/1.1 206", "Content-Range: bytes 100-199/1000000", "Content-Length: 100"}},
                          Case{"norange", {"HTTP/1.1 200", "Content-Length: 1000000"}},
                          Case{"badlength", {"Content-Range: bytes 100-199/1000000", "Content-Length: 90"}},
                          Case{"ok&type=text/html", {"Content-Type: text/html"}}, Case{"404", {"HTTP/1.1 404"}}}) {
        SCOPED_TRACE(c.mode);
        const test::ProcessResult head =
            test::runProcess({"curl", "-s", "-r", "100-199", "-D", "-", "-o", "/dev/null", FileUrl(c.mode)});
        for (const std::string& line : c.expected) EXPECT_NE(head.output.find(line), std::string::npos) << head.output;
    }
}

}  // namespace
