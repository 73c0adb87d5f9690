/*
 * Checks when the cache check tells its neighbours that the cache folders have reached their size
 * limit. Each case fills the folders with files of a chosen total, puts the limit into the hub's
 * settings and runs the check on a second thread while the main thread serves its run loop. The
 * recorded events then show whether a note was sent. The last test runs the check on the main
 * thread, where it must give up without a note.
 */
#include "RecordingNeighbours.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/reactions/ConfigCheckCache.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using plat::Value;
namespace fs = std::filesystem;

constexpr std::uintmax_t kMiB = 1024 * 1024;

class ConfigCheckCacheTest : public testing::Test {
protected:
    void TearDown() override {
        // Also called between the cases of one test, so that files of one case do not add to the
        // next.
        for (const char* name : {"Songs", "Lyric", "Portrait"})
            fs::remove_all(DirectoryManager::cacheDirectory() / name);
    }

    // Sparse files in each cache folder, adding up to `total`.
    static void fillCache(std::uintmax_t total) {
        // The total must be at least 2 MiB, or the unsigned subtraction wraps around. A total of
        // 200 MiB is split into 198 + 1 + 1.
        const std::uintmax_t parts[] = {total - 2 * kMiB, kMiB, kMiB};
        const char* names[] = {"Songs", "Lyric", "Portrait"};
        for (int i = 0; i < 3; ++i) {
            const auto folder = DirectoryManager::cacheDirectory() / names[i];
            fs::create_directories(folder);
            { std::ofstream(folder / "cached.bin"); }
            // resize_file needs an existing file, hence the empty one made just before.
            fs::resize_file(folder / "cached.bin", parts[i]);
        }
    }

    // Runs the check on a thread of its own while the main loop serves it.
    void runCheck(bool autoCache, std::int64_t cacheSize) {
        AppNotifyCenter::shared().updateValue(Value{{"AutoCache", autoCache}, {"CacheSize", cacheSize}}, "Download",
                                              HubValueKind::Settings, false);
        std::atomic<bool> done{false};
        std::thread checker([&] {
            ConfigCheckCache(neighbours).run();
            done = true;
        });
        // The check waits for the main thread, so joining without serving the loop first would
        // block both threads.
        const bool finished = plat::RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(30));
        // Must come before the ASSERT, which returns on failure: destroying a thread that is still
        // joinable ends the program.
        checker.join();
        ASSERT_TRUE(finished) << "the cache check did not finish within 30 s";
    }

    const std::shared_ptr<test::RecordingNeighbours> neighbours = std::make_shared<test::RecordingNeighbours>();
};

TEST_F(ConfigCheckCacheTest, NotifiesFromTheLimitOn) {
    struct Case {
        std::uintmax_t bytes;
        bool autoCache;
        std::int64_t cacheSize;
        std::vector<std::string> expected;
    };
    // The limit itself already counts, and sizes are compared in whole mebibytes: 199 MiB is below
    // 200, and one byte short of 201 MiB still gives the note with 200.
    const std::vector<Case> cases = {
        {200 * kMiB, false, 200, {"maxSizeCache 200"}},
        {199 * kMiB, false, 200, {}},
        {200 * kMiB + kMiB - 1, false, 200, {"maxSizeCache 200"}},
        {200 * kMiB, true, 200, {}},  // auto cache: the limit is 1024
        {1024 * kMiB, true, 200, {"maxSizeCache 1024"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, auto " + std::to_string(c.autoCache));
        TearDown();
        fillCache(c.bytes);
        // The recorder is never emptied, so the count taken here marks where this case's events
        // begin.
        const auto notes = neighbours->events().size();
        runCheck(c.autoCache, c.cacheSize);
        const auto events = neighbours->events();
        EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(notes), events.end()),
                  c.expected);
    }
}

TEST_F(ConfigCheckCacheTest, OnTheMainThreadItRefusesInsteadOfWaitingForItself) {
    // Well above the limit of 200, so the missing note can only come from the refusal.
    fillCache(300 * kMiB);
    AppNotifyCenter::shared().updateValue(Value{{"AutoCache", false}, {"CacheSize", 200}}, "Download",
                                          HubValueKind::Settings, false);
    ASSERT_TRUE(plat::RunLoop::isMainThread());
    ConfigCheckCache(neighbours).run();
    EXPECT_TRUE(neighbours->events().empty());
}

}  // namespace
