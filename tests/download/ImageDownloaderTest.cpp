/*
 * Loads pictures from a local HTTP server through the shared image downloader and checks the
 * answer, the thread it arrives on, the requests the server saw and the file left in the disk
 * cache. Tests go through downloadImage, which turns the callback into a returned outcome by
 * running the main loop. The downloader is one object for the whole process, so a test that swaps
 * its manager has to put the old one back.
 */
#include "download/ImageDownloader.h"

#include "foundation/folders/DirectoryManager.h"
#include "platform/graphics/FfmpegImages.h"
#include "platform/graphics/ImageLoaderError.h"
#include "platform/runloop/RunLoop.h"
#include "service/WaySamples.h"
#include "support/Files.h"
#include "support/ImageServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

// On success the image is set and the error empty; on failure it is the other way round. The
// thread is the one the handler ran on.
struct DownloadOutcome {
    std::shared_ptr<plat::Image> image;
    std::optional<plat::Error> error;
    std::thread::id thread;
};

// Waits on the main loop for the handler, and a little longer so that a
// second run of it would show.
DownloadOutcome downloadImage(const std::string& url) {
    // Shared with the handler, so a run that comes after this function has returned still writes
    // to live memory.
    auto outcomes = std::make_shared<std::vector<DownloadOutcome>>();
    ImageDownloader::shared().downloadWithImageLink(url, [outcomes](const auto& image, const auto& error) {
        outcomes->push_back({image, error, std::this_thread::get_id()});
    });
    auto& loop = plat::RunLoop::main();
    EXPECT_TRUE(loop.runUntil([&] { return !outcomes->empty(); }, test::scaled(30s))) << "no answer for " << url;
    // The condition is never true, so the loop runs for the full 100 ms.
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_LE(outcomes->size(), 1u) << "the handler ran more than once";
    return outcomes->empty() ? DownloadOutcome{} : outcomes->front();
}

class ImageDownloaderTest : public ::testing::Test {
protected:
    // The picture is made 64 by 48, which is where the expected pixel width of 64 comes from.
    ImageDownloaderTest() { test::writeFfmpegImage("testsrc=size=64x48", server.folder() / "testsrc.png"); }

    const std::thread::id mainThread = std::this_thread::get_id();
    test::ImageServer server;
};

TEST_F(ImageDownloaderTest, PicturesLandInTheSingerPhotoFolderUnderImages) {
    const test::ScopedAckEntity entity;
    const auto cache = ImageDownloader::shared().imageManager()->imageCache();
    EXPECT_EQ(cache->diskCachePath(), DirectoryManager::portraitFolderURL() / "images");
    EXPECT_EQ(DirectoryManager::portraitFolderURL().filename(), "Portrait");

    const std::string url = server.url("testsrc.png");
    const auto loaded = downloadImage(url);
    ASSERT_TRUE(loaded.image);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.image->pixelWidth(), 64);
    EXPECT_EQ(loaded.thread, mainThread);
    // The cached file is byte for byte what the server sent, so the picture is stored as received
    // and not encoded again.
    EXPECT_EQ(test::readFileBytes(cache->cachePathForKey(url)), test::readFileBytes(server.folder() / "testsrc.png"));
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"HEAD /testsrc.png " + host, "GET /testsrc.png " + host}))
        << "every image request passes the HEAD probe first";

    const auto failed = downloadImage(server.url("missing.png"));
    EXPECT_FALSE(failed.image);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->domain(), plat::kImageLoaderErrorDomain);
    EXPECT_EQ(failed.error->code(), plat::kImageLoaderErrorBadServerResponse);
    EXPECT_EQ(failed.thread, mainThread);
}

TEST_F(ImageDownloaderTest, TheImageRequestGoesToTheWayThatAnsweredTheProbe) {
    // The first way (127.0.0.3) has nobody listening; the second is the server.
    const test::ScopedAckEntity entity({.localDns = {test::wayListItem("img.invalid", {"127.0.0.3", "127.0.0.1"})}});
    // Only the address is chosen by the probe. The server still sees img.invalid as the host in
    // both requests, not the loopback address.
    const auto loaded = downloadImage(server.url("testsrc.png", "img.invalid"));
    ASSERT_TRUE(loaded.image) << (loaded.error ? loaded.error->localizedDescription().value_or("") : "");
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"HEAD /testsrc.png img.invalid", "GET /testsrc.png img.invalid"}));
}

TEST_F(ImageDownloaderTest, AReplacedManagerServesTheLoads) {
    const auto original = ImageDownloader::shared().imageManager();
    const test::TempDir folder;
    // The new manager has its own cache folder but keeps the original's downloader, so requests go
    // out as before and only the place of storage changes.
    const auto replacement = std::make_shared<plat::ImageLoader>(
        std::make_shared<plat::ImageCache>("images", folder.path()), original->imageDownloader());
    ImageDownloader::shared().setImageManager(replacement);
    EXPECT_EQ(ImageDownloader::shared().imageManager(), replacement);

    const test::ScopedAckEntity entity;
    const std::string url = server.url("testsrc.png");
    EXPECT_TRUE(downloadImage(url).image);
    // The file name comes from the cache while the folder is spelled out, which ties the load to
    // the replacement's directory.
    EXPECT_TRUE(
        std::filesystem::exists(folder / "images" / replacement->imageCache()->cachePathForKey(url).filename()));
    // The checks above do not end the test when they fail, so this line is reached and later tests
    // do not use a manager whose folder is gone.
    ImageDownloader::shared().setImageManager(original);
}

}  // namespace
