/*
 * Runs plat::ImageLoader against a local test server and checks which of the network, the memory
 * cache and the disk answers a load. The loader tests start loads, then turn the main run loop
 * until the completions have come, and judge by the picture, the error, the completion's thread,
 * the server's list of requests and the files in the cache folder. Loaders made by the fixture
 * have a cache object of their own but share one disk folder, which lets a test start afresh and
 * still find stored bytes. The final tests cover the caches alone.
 */
#include "FfmpegImages.h"
#include "platform/graphics/ImageLoader.h"
#include "platform/graphics/ImageLoaderError.h"
#include "platform/net/UrlError.h"
#include "platform/runloop/RunLoop.h"
#include "support/Files.h"
#include "support/ImageServer.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct LoadOutcome {
    std::shared_ptr<plat::Image> image;
    std::optional<plat::Error> error;
    std::thread::id thread;
};

// Starts every load at once, then runs the main loop until each completion
// came, and a little longer so that a second run of one would show.
std::vector<LoadOutcome> runLoads(const plat::ImageLoader& loader, const std::vector<std::string>& urls) {
    // Shared with the completions, so one that runs after the wait has timed out still has a
    // vector to write to. There is no lock: the completions are expected on the main thread, which
    // is also the one that reads it.
    auto outcomes = std::make_shared<std::vector<LoadOutcome>>();
    for (const auto& url : urls) {
        loader.load(url, [outcomes](const auto& image, const auto& error) {
            outcomes->push_back({image, error, std::this_thread::get_id()});
        });
    }
    auto& loop = plat::RunLoop::main();
    // At least, not exactly, so a completion that runs twice ends the wait and is caught by the
    // count check below.
    EXPECT_TRUE(loop.runUntil([&] { return outcomes->size() >= urls.size(); }, test::scaled(30s)))
        << outcomes->size() << " of " << urls.size() << " loads completed";
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(outcomes->size(), urls.size()) << "a completion ran more than once";
    return *outcomes;
}

LoadOutcome runLoad(const plat::ImageLoader& loader, const std::string& url) {
    auto outcomes = runLoads(loader, {url});
    return outcomes.empty() ? LoadOutcome{} : outcomes.front();
}

std::size_t countFiles(const std::filesystem::path& folder) {
    // With the error code a missing folder yields the end iterator, so it counts as 0 files
    // instead of throwing.
    std::error_code ignored;
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        count += it->is_regular_file() ? 1 : 0;
    }
    return count;
}

class ImageLoaderTest : public ::testing::Test {
protected:
    ImageLoaderTest() {
        test::writeFfmpegImage("testsrc=size=64x48", server->folder() / "testsrc.png");
        test::writeFfmpegImage("testsrc=size=80x60", server->folder() / "testsrc.jpg");
    }

    std::shared_ptr<plat::ImageLoader> makeLoader(
        std::shared_ptr<plat::ImageFetcher> fetcher = std::make_shared<plat::ImageFetcher>()) const {
        return std::make_shared<plat::ImageLoader>(std::make_shared<plat::ImageCache>("images", cacheFolder.path()),
                                                   std::move(fetcher));
    }

    const std::thread::id mainThread = std::this_thread::get_id();
    test::TempDir cacheFolder;
    // Optional so that a test can destroy the server midway and prove that no request is needed.
    std::optional<test::ImageServer> server{std::in_place};
};

TEST_F(ImageLoaderTest, LoadsFromTheNetworkThenMemoryThenDisk) {
    struct Prepared {
        // The preparer is expected off the main thread, so these are atomic, and shared so that
        // the lambda given to the fetcher keeps them alive.
        std::atomic<int> count{0};
        std::atomic<bool> onMain{false};
    };
    auto prepared = std::make_shared<Prepared>();
    auto fetcher = std::make_shared<plat::ImageFetcher>();
    fetcher->setRequestPreparer([prepared, mainThread = mainThread](const plat::UrlRequest& request) {
        ++prepared->count;
        if (std::this_thread::get_id() == mainThread) prepared->onMain = true;
        auto changed = request;
        // Replaces the Host header, which the server records with each request, so the change can
        // be seen from the far end.
        changed.setValue("prepared.test", "host");
        return changed;
    });
    const auto loader = makeLoader(fetcher);

    for (const auto& [name, width, height] : {std::tuple{"testsrc.png", 64, 48}, std::tuple{"testsrc.jpg", 80, 60}}) {
        SCOPED_TRACE(name);
        const std::string url = server->url(name);
        const auto before = server->requests().size();
        const auto first = runLoad(*loader, url);
        ASSERT_TRUE(first.image) << (first.error ? first.error->localizedDescription().value_or("") : "");
        EXPECT_FALSE(first.error);
        EXPECT_EQ(first.image->pixelWidth(), width);
        EXPECT_EQ(first.image->pixelHeight(), height);
        EXPECT_EQ(first.thread, mainThread);
        ASSERT_EQ(server->requests().size(), before + 1);
        EXPECT_EQ(server->requests().back(), std::string("GET /") + name + " prepared.test");
        const auto stored = loader->imageCache()->cachePathForKey(url);
        EXPECT_EQ(stored.parent_path(), cacheFolder / "images");
        EXPECT_EQ(test::readFileBytes(stored), test::readFileBytes(server->folder() / name));

        const auto second = runLoad(*loader, url);
        // The same pointer, with no further request, shows that the answer came from memory:
        // decoding the disk file again would have made a new object.
        EXPECT_EQ(second.image, first.image) << "not from memory";
        EXPECT_EQ(second.thread, mainThread);
        EXPECT_EQ(server->requests().size(), before + 1);
    }
    // Two names were loaded twice each, but only the first load of each went to the network.
    EXPECT_EQ(prepared->count, 2) << "the preparer runs for network fetches only";
    EXPECT_FALSE(prepared->onMain);
}

TEST_F(ImageLoaderTest, ANewLoaderOverTheSameFolderReadsTheDiskWithoutARequest) {
    const std::string url = server->url("testsrc.jpg");
    ASSERT_TRUE(runLoad(*makeLoader(), url).image);
    // With the server gone a fetch can't succeed, so a picture from the second loader has to come
    // from the disk. Its preparer counts attempts, which must stay at 0.
    server.reset();

    auto prepared = std::make_shared<std::atomic<int>>(0);
    auto fetcher = std::make_shared<plat::ImageFetcher>();
    fetcher->setRequestPreparer([prepared](const plat::UrlRequest& request) {
        ++*prepared;
        return request;
    });
    const auto fromDisk = runLoad(*makeLoader(fetcher), url);
    ASSERT_TRUE(fromDisk.image) << "not from disk";
    EXPECT_EQ(fromDisk.image->pixelWidth(), 80);
    EXPECT_EQ(fromDisk.thread, mainThread);
    EXPECT_EQ(*prepared, 0);
}

TEST_F(ImageLoaderTest, FailuresDeliverAnErrorAndKeepNothing) {
    const auto png = test::readFileBytes(server->folder() / "testsrc.png");
    test::writeFileBytes(server->folder() / "truncated.png", std::span(png).first(png.size() / 2));
    test::writeFfmpegImage("color=c=red:size=20000x20", server->folder() / "wide.png");
    const std::string html = "<!DOCTYPE html><html><body>a picture</body></html>";
    test::writeFileBytes(server->folder() / "page.html",
                         std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
    // One byte over the limit. The first 24 bytes are the PNG signature (8), the header chunk's
    // length and type (8) and its width and height (8), so the body starts as a plausible picture
    // and is refused for its length.
    std::vector<std::uint8_t> huge(plat::ImageFetcher::kMaxBodyBytes + 1, 0);
    std::copy(png.begin(), png.begin() + 24, huge.begin());
    test::writeFileBytes(server->folder() / "huge.png", huge);

    struct Case {
        const char* name;
        std::string url;
        std::string domain;
        std::int64_t code;
        // How many requests the server should see: 0 for the closed port, where it does not
        // listen, and for schemes refused before any transfer.
        std::size_t requests;
        std::string reason = {};
    };
    const Case cases[] = {
        {"missing", server->url("missing.png"), plat::kImageLoaderErrorDomain, plat::kImageLoaderErrorBadServerResponse,
         1},
        {"refused", test::loopbackUrl(test::closedPort(), "x.png"), plat::kUrlErrorDomain,
         plat::kUrlErrorCannotConnectToHost, 0},
        {"truncated", server->url("truncated.png"), plat::kImageLoaderErrorDomain, plat::kImageLoaderErrorBadImageData,
         1},
        {"too wide", server->url("wide.png"), plat::kImageLoaderErrorDomain, plat::kImageLoaderErrorBadImageData, 1,
         "20000 x 20 pixels refused"},
        {"html", server->url("page.html"), plat::kImageLoaderErrorDomain, plat::kImageLoaderErrorBadImageData, 1,
         "neither PNG nor JPEG"},
        {"over 32 MiB", server->url("huge.png"), plat::kUrlErrorDomain, plat::kUrlErrorDataLengthExceedsMaximum, 1},
        {"file", "file:///etc/passwd", plat::kImageLoaderErrorDomain, plat::kImageLoaderErrorUnsupportedURL, 0},
        {"other scheme", "adzip://x", plat::kImageLoaderErrorDomain, plat::kImageLoaderErrorUnsupportedURL, 0},
    };
    const auto loader = makeLoader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server->requests().size();
        const auto outcome = runLoad(*loader, c.url);
        EXPECT_FALSE(outcome.image);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), c.domain);
        EXPECT_EQ(outcome.error->code(), c.code);
        if (!c.reason.empty()) {
            EXPECT_NE(outcome.error->localizedDescription().value_or("").find(c.reason), std::string::npos)
                << outcome.error->localizedDescription().value_or("");
        }
        EXPECT_EQ(outcome.thread, mainThread);
        EXPECT_EQ(server->requests().size(), before + c.requests);
        // Checked after each case, with one loader for all, so a file left by a failed load shows
        // up under that case's name.
        EXPECT_EQ(countFiles(cacheFolder.path()), 0u);
        EXPECT_FALSE(loader->imageCache()->imageFromMemory(c.url));
    }
}

TEST_F(ImageLoaderTest, OverlappingLoadsOfOneUrlShareOneTransfer) {
    const std::string url = server->url("hold/testsrc.png");
    const auto loader = makeLoader();
    std::vector<LoadOutcome> outcomes;
    // The main thread has to stay in the run loop to receive completions, so another thread waits
    // for the request and lets the held answer go.
    std::thread release([&] {
        // Lets the server answer once every load has been asked for.
        test::waitUntil([&] { return !server->requests().empty(); }, test::scaled(30s));
        server->release();
    });
    outcomes = runLoads(*loader, std::vector<std::string>(10, url));
    // The thread works on the fixture's server, so it has to end before the test does; destroying
    // a thread that is still joinable would also end the program.
    release.join();
    ASSERT_EQ(outcomes.size(), 10u);
    for (const auto& outcome : outcomes) {
        EXPECT_TRUE(outcome.image);
        EXPECT_EQ(outcome.image, outcomes.front().image);
        EXPECT_EQ(outcome.thread, mainThread);
    }
    EXPECT_EQ(server->requests(),
              std::vector<std::string>{"GET /hold/testsrc.png 127.0.0.1:" + std::to_string(server->port())});
}

// A picture asked for at two sizes is two pictures: loads of one size share
// one, loads of the other get theirs, and the disk keeps the bytes once.
TEST_F(ImageLoaderTest, EachShownSizeOfAUrlGetsItsOwnPicture) {
    test::writeFfmpegImage("testsrc=size=1600x1200", server->folder() / "large.jpg");
    const std::string url = server->url("hold/large.jpg");
    const auto loader = makeLoader();
    struct Ask {
        std::optional<plat::PixelSize> shownAt;
        int width;
        int height;
    };
    const std::vector<Ask> asks = {{std::nullopt, 1600, 1200},
                                   {plat::PixelSize{300, 200}, 400, 300},
                                   {plat::PixelSize{10, 1000}, 1400, 1050},
                                   {plat::PixelSize{300, 200}, 400, 300},
                                   {std::nullopt, 1600, 1200}};
    // Completions may come in any order, so each carries the index of its ask; byAsk puts them
    // back in place below.
    auto outcomes = std::make_shared<std::vector<std::pair<std::size_t, std::shared_ptr<plat::Image>>>>();
    for (std::size_t i = 0; i < asks.size(); ++i) {
        loader->load(url, asks[i].shownAt,
                     [outcomes, i](const auto& image, const auto&) { outcomes->emplace_back(i, image); });
    }
    std::thread release([&] {
        // Five asks hold three different sizes (none, 300 x 200 and 10 x 1000), so three transfers
        // are expected to start before the answers are let go.
        test::waitUntil([&] { return server->requests().size() >= 3; }, test::scaled(30s));
        server->release();
    });
    auto& loop = plat::RunLoop::main();
    EXPECT_TRUE(loop.runUntil([&] { return outcomes->size() >= asks.size(); }, test::scaled(30s)));
    release.join();
    ASSERT_EQ(outcomes->size(), asks.size());
    std::vector<std::shared_ptr<plat::Image>> byAsk(asks.size());
    for (const auto& [i, image] : *outcomes) byAsk[i] = image;
    for (std::size_t i = 0; i < asks.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(byAsk[i]);
        EXPECT_EQ(byAsk[i]->pixelWidth(), asks[i].width);
        EXPECT_EQ(byAsk[i]->pixelHeight(), asks[i].height);
        EXPECT_EQ(loader->imageCache()->imageFromMemory(url, asks[i].shownAt), byAsk[i]);
    }
    EXPECT_EQ(byAsk[3], byAsk[1]) << "one size shares one picture";
    EXPECT_EQ(byAsk[4], byAsk[0]);
    EXPECT_EQ(server->requests().size(), 3u) << "one transfer per size under way";
    // Three transfers brought the same bytes, stored once for the URL, whatever size was asked
    // for.
    EXPECT_EQ(countFiles(cacheFolder.path()), 1u);

    // A new loader decodes the stored bytes for the size it is asked.
    outcomes->clear();
    // This loader has a new cache object and no request may follow, so the picture 400 wide, the
    // 2/8 decode that covers 300 x 200, must come from the stored file.
    makeLoader()->load(url, plat::PixelSize{300, 200},
                       [outcomes](const auto& image, const auto&) { outcomes->emplace_back(0, image); });
    EXPECT_TRUE(loop.runUntil([&] { return !outcomes->empty(); }, test::scaled(30s)));
    ASSERT_EQ(outcomes->size(), 1u);
    ASSERT_TRUE(outcomes->front().second);
    EXPECT_EQ(outcomes->front().second->pixelWidth(), 400);
    EXPECT_EQ(server->requests().size(), 3u) << "not from disk";
}

TEST_F(ImageLoaderTest, ADamagedDiskFileIsDeletedAndFetchedAgain) {
    const std::string url = server->url("testsrc.png");
    const auto loader = makeLoader();
    const auto stored = loader->imageCache()->cachePathForKey(url);
    // A PNG signature with the start of a chunk length: recognisable as PNG, yet too short to
    // decode.
    const std::uint8_t damaged[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
    test::writeFileBytes(stored, damaged);

    const auto outcome = runLoad(*loader, url);
    ASSERT_TRUE(outcome.image);
    // One request shows that the bad file was not taken as an answer, and the comparison after it
    // that the fetched bytes took its place.
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(test::readFileBytes(stored), test::readFileBytes(server->folder() / "testsrc.png"));
}

TEST(ImageCache, NamesADiskFileByTheLowerCaseMd5OfTheUrl) {
    const plat::ImageCache cache("images", "/caches");
    // The name is a digest of the URL text, query included, with no extension. A change to it
    // would leave pictures already stored unfound.
    EXPECT_EQ(cache.cachePathForKey("http://img.test/A.png?x=1"), "/caches/images/30f6b68def3b02bd963a733a0c287a85");
}

TEST(ImageMemoryCache, DropsTheLeastRecentlyUsedBeyondItsLimit) {
    const auto image = [] { return std::make_shared<plat::Image>(plat::Size{10, 10}, 1.0); };
    const std::size_t cost = plat::ImageMemoryCache::costOf(*image());
    plat::ImageMemoryCache cache(2 * cost);
    cache.store("a", image());
    cache.store("b", image());
    EXPECT_TRUE(cache.find("a"));  // "b" is now the oldest
    cache.store("c", image());
    EXPECT_TRUE(cache.find("a"));
    EXPECT_FALSE(cache.find("b"));
    EXPECT_TRUE(cache.find("c"));
    // Storing under a key already held must give back the old picture's cost: a and c make 2 *
    // cost, not 3.
    cache.store("c", image());  // replacing counts once
    EXPECT_EQ(cache.totalBytes(), 2 * cost);

    // Four times the pixels of the others, so over the limit of two by itself. It must be turned
    // away without first emptying the cache, as the check on a shows.
    cache.store("big", std::make_shared<plat::Image>(plat::Size{20, 20}, 1.0));
    EXPECT_FALSE(cache.find("big")) << "larger than the whole cache";
    EXPECT_TRUE(cache.find("a"));
}

}  // namespace
