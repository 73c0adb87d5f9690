/*
 * Runs the photo view model against a test server and checks that singer photos are fetched one at
 * a time, in order, with one report to the delegate for each, failed or not. Setting the delegate
 * starts the work and clearing it stops the chain; the main run loop has to turn for downloads to
 * finish. The recorder notes how many requests the server had seen at each report, which is how
 * the order is proved. The last test also takes the hidden flag through the song database and
 * back.
 */
#include "CloudLookupServer.h"
#include "LibraryFixture.h"

#include "foundation/records/SqliteTool.h"
#include "library/db/SongBLL.h"
#include "library/lookup/PortraitBLL.h"
#include "platform/files/AtomicFile.h"
#include "platform/graphics/FfmpegImages.h"
#include "platform/graphics/Image.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/PixelCheck.h"
#include "service/WaySamples.h"
#include "support/Wait.h"
#include "views/portrait/photos/PortraitViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One call to the delegate. A song without photos gives a null view model and index -1.
struct Report {
    std::shared_ptr<PortraitViewModel> viewModel;
    int index = 0;
    // False for a failed download, which is reported like any other.
    bool hasImage = false;
    /// Requests the server had seen when the report came.
    std::size_t requestsSoFar = 0;
};

/// Records every report; `onReport` runs inside each, as a controller would.
class Recorder : public PortraitViewModelDelegate {
public:
    explicit Recorder(const test::CloudLookupServer& server) : server_(server) {}

    void imageDidTake(const std::shared_ptr<PortraitViewModel>& viewModel, int index) override {
        // The first two checks cover the report without photos and keep the list from being read
        // at -1. Otherwise the photo must already be in the list when the delegate is called.
        const bool hasImage = viewModel && index >= 0 && viewModel->portraitURLViewModels().at(index)->image;
        // Stored before onReport runs, so the callback cannot change what is noted about its own
        // report.
        reports.push_back({viewModel, index, hasImage, server_.requests().size()});
        if (onReport) onReport(index);
    }

    std::vector<Report> reports;
    std::function<void(int)> onReport;

private:
    const test::CloudLookupServer& server_;
};

// Serves two good pictures and two files that cannot become one: a picture too wide to decode and
// a text named like a picture. An address without a script, such as missing.png, gets a 404.
class PortraitViewModelTest : public test::LibraryDatabaseFixture {
protected:
    PortraitViewModelTest() {
        test::writeFfmpegImage("color=c=red:s=16x16", server.folder() / "red.png");
        test::writeFfmpegImage("color=c=blue:s=16x16", server.folder() / "blue.jpg");
        test::writeFfmpegImage("color=c=green:s=20000x2", server.folder() / "wide.png");
        plat::writeFileAtomically(server.folder() / "note.png", "no picture in here");
        plat::Dictionary scripts;
        for (const char* name : {"red.png", "blue.jpg", "wide.png", "note.png"}) {
            // Each file is served under /p/ and its own name, the same path that photo() builds.
            scripts.set(std::string("/p/") + name, plat::Value{{"file", name}});
        }
        server.setScripts(plat::Value(scripts));
    }

    std::string photo(const std::string& name) const { return server.url("/p/" + name); }

    static Singer singer(std::string id, const std::vector<std::string>& urls) {
        Singer s{0, std::move(id), {}};
        for (const auto& url : urls) s.urls.push_back(SongURL::initWithString(url));
        return s;
    }

    /// The GET requests for photos, in order.
    std::vector<std::string> photoRequests() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) paths.push_back(request["path"].toString());
        return paths;
    }

    void runUntilReports(std::size_t count) {
        EXPECT_TRUE(
            plat::RunLoop::main().runUntil([&] { return recorder->reports.size() >= count; }, test::scaled(30s)))
            << recorder->reports.size() << " of " << count << " reports";
        // The condition never holds, so the loop runs for the full 200 ms. A report too many would
        // arrive in that time and break the exact counts checked afterwards.
        plat::RunLoop::main().runUntil([] { return false; }, 200ms);
    }

    const test::ScopedAckEntity entity;
    test::CloudLookupServer server;
    // Declared after the server, so it is destroyed first; it keeps a reference to the server.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(server);
};

TEST_F(PortraitViewModelTest, DownloadsOneAfterAnotherAndReportsFailuresLikeSuccesses) {
    Song song;
    // Six photos but only five requests: the file address fails without reaching the server, yet
    // it still gets its report.
    song.singers = {singer("A", {photo("red.png"), "file:///etc/hostname", photo("note.png")}),
                    singer("B", {photo("missing.png"), photo("wide.png"), photo("blue.jpg")})};
    const auto viewModel = PortraitViewModel::initWithSong(song);
    viewModel->setDelegate(recorder);
    runUntilReports(6);

    // Not http, no picture, 404, too large to decode: all failed downloads.
    const bool pictures[] = {true, false, false, false, false, true};
    const char* singers[] = {"A", "A", "A", "B", "B", "B"};
    ASSERT_EQ(recorder->reports.size(), 6u);
    ASSERT_EQ(viewModel->portraitURLViewModelsOrigin().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const auto& report = recorder->reports[i];
        EXPECT_EQ(report.viewModel, viewModel);
        EXPECT_EQ(report.index, i);
        EXPECT_EQ(report.hasImage, pictures[i]) << "photo " << i;
        // The origin list holds all the photos from the start; the other one grows by one with
        // each report and keeps the same objects in the same order.
        EXPECT_EQ(viewModel->portraitURLViewModels().at(i), viewModel->portraitURLViewModelsOrigin().at(i));
        EXPECT_EQ(viewModel->portraitURLViewModels().at(i)->singerID, singers[i]);
    }
    // The index is that of the next photo to fetch, so after six reports it is one past the last.
    EXPECT_EQ(viewModel->index(), 6);
    // Each photo is asked for only after the one before it was reported.
    const std::string order[] = {"/p/red.png", "/p/note.png", "/p/missing.png", "/p/wide.png", "/p/blue.jpg"};
    // For each request, the report that must come before it. The photo ahead of note.png is the
    // file address, report 1, which has no request of its own; red.png comes first and waits for
    // none.
    const int reportBefore[] = {-1, 1, 2, 3, 4};
    const auto requests = server.requests();
    for (std::size_t k = 0; k < std::size(order); ++k) {
        const auto first = std::find_if(requests.begin(), requests.end(),
                                        [&](const plat::Value& r) { return r["path"].toString() == order[k]; });
        ASSERT_NE(first, requests.end()) << order[k];
        if (reportBefore[k] >= 0) {
            // At the report before a request, the server may have seen at most the requests ahead
            // of it. For note.png, at position 1, report 1 must have counted one request, red.png;
            // a count of 2 would mean it was fetched too early.
            EXPECT_LE(recorder->reports[reportBefore[k]].requestsSoFar,
                      static_cast<std::size_t>(first - requests.begin()))
                << order[k] << " was asked for before the photo ahead of it was reported";
        }
    }
    // The centre pixel must be opaque red, so the picture held is the decoded file and not just
    // some image.
    test::PixelCheck(*viewModel->portraitURLViewModels().at(0)->image, "photo-red").expect(8, 8, 0xFFFF0000, 4);
}

TEST_F(PortraitViewModelTest, ASongWithoutPhotosReportsMinusOneOnceWithoutDownloading) {
    const struct {
        const char* name;
        std::optional<Song> song;
    } cases[] = {
        {"no song", std::nullopt},
        {"singers without addresses", Song{0, "h", {}, {singer("A", {}), singer("B", {})}}},
    };
    for (const auto& c : cases) {
        recorder->reports.clear();
        const auto viewModel = PortraitViewModel::initWithSong(c.song);
        viewModel->setDelegate(recorder);
        // Checked without turning the loop: with nothing to fetch, the report comes inside
        // setDelegate.
        ASSERT_EQ(recorder->reports.size(), 1u) << c.name;
        EXPECT_EQ(recorder->reports[0].viewModel, nullptr) << c.name;
        EXPECT_EQ(recorder->reports[0].index, -1) << c.name;
    }
    // Gives a download started by mistake time to reach the server before the requests are
    // checked.
    plat::RunLoop::main().runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PortraitViewModelTest, ClearedDelegateDropsTheDownloadUnderWayAndSaveWritesOnlyFinishedPhotos) {
    Song stored;
    stored.songhash = "hash1";
    stored.date = std::chrono::system_clock::now();
    stored.singers = {singer("A", {photo("red.png"), photo("blue.jpg")}), singer("B", {photo("wide.png")})};
    // The song has to be in the database first, as save() is checked below against these stored
    // rows.
    ASSERT_TRUE(db::succeeded(SongBLL().saveWithSong(stored)));
    auto viewModel = PortraitViewModel::initWithSong(*SongDAL().query("hash1").value());
    // Cleared at the first report, so while the second download runs.
    recorder->onReport = [&](int index) {
        // Clears the delegate from inside its own callback, so the view model must cope with
        // losing it in the middle of a report.
        if (index == 0) viewModel->setDelegate(nullptr);
    };
    viewModel->setDelegate(recorder);
    const auto keep = viewModel;
    runUntilReports(1);
    // Waits until the second photo has been asked for. Without this the test could pass because
    // that download had never begun.
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            const auto paths = photoRequests();
            return std::count(paths.begin(), paths.end(), "/p/blue.jpg") > 0;
        },
        test::scaled(10s)));
    // Time for the second download to end. Its result is dropped: no report, nothing added to the
    // list, and the index stays at 1.
    plat::RunLoop::main().runUntil([] { return false; }, 500ms);
    EXPECT_EQ(recorder->reports.size(), 1u);
    EXPECT_EQ(keep->portraitURLViewModels().size(), 1u);
    EXPECT_EQ(keep->index(), 1);
    const auto paths = photoRequests();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/p/wide.png"), 0) << "the third download started";

    // All three are marked, but only the finished one may be written, so the table shows 1 for
    // red.png and 0 for the other two.
    for (const auto& photo : keep->portraitURLViewModelsOrigin()) photo->hidden = true;
    keep->save();
    EXPECT_EQ(test::sqliteShell(file, "SELECT url, hidden FROM SongURL ORDER BY singer, position"),
              photo("red.png") + "|1\n" + photo("blue.jpg") + "|0\n" + photo("wide.png") + "|0\n");

    // The song played again: its stored list comes back with the flag.
    std::optional<Song> again;
    PortraitBLL().getPortraitsWithSongHashes("hash1", "A", [&](const auto& song, const auto&) { again = song; });
    // The loop has not turned since the call, so a stored song is handed to the callback before
    // the call returns.
    ASSERT_TRUE(again);
    const auto rebuilt = PortraitViewModel::initWithSong(again);
    // The old callback would act on the first view model when the rebuilt one reports its photo 0.
    recorder->onReport = {};
    rebuilt->setDelegate(recorder);
    ASSERT_EQ(rebuilt->portraitURLViewModelsOrigin().size(), 3u);
    EXPECT_TRUE(rebuilt->portraitURLViewModelsOrigin()[0]->hidden);
    EXPECT_FALSE(rebuilt->portraitURLViewModelsOrigin()[1]->hidden);
    // Stops the chain that setDelegate started, then gives the download under way time to end
    // while the server still exists.
    rebuilt->setDelegate(nullptr);
    plat::RunLoop::main().runUntil([] { return false; }, 200ms);
}

}  // namespace
