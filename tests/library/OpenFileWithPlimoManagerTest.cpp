/*
 * Checks how files handed to the manager are collected and sent to the page as one batch. Added
 * files wait until the main form has loaded, and are then sent while the main run loop runs. The
 * tests add files, switch `mainFormDidLoad`, run the loop and inspect the batches the fake page
 * recorded. Checks that nothing more is sent first let the loop fall idle again, since an early
 * look would prove nothing.
 */
#include "library/files/OpenFileWithPlimoManager.h"

#include "FilesFakes.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "library/bookmark/Bookmark.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "support/GeneratedMedia.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class OpenedFilesTest : public testing::Test {
protected:
    // Makes sure the shared dispatcher exists before a test waits for its idle notification.
    void SetUp() override { ZQDispatch::shared(); }

    // Copies real audio under the wanted name, so each test controls the file name that song
    // details are taken from.
    fs::path song(const std::string& name) {
        const fs::path file = dir / name;
        fs::copy_file(test::generatedMedia("tone.wav"), file);
        return file;
    }

    // Lets the main loop fall idle `count` more times.
    void idle(int count) {
        // Counting starts with this call, so earlier idle moments do not count.
        std::atomic<int> heard{0};
        const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
            kZQDispatchNotificationRunloopSleeping, [&](const plat::Notification&) { ++heard; });
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return heard >= count; }, 10s));
    }

    test::TempDir dir;
    test::InstalledFilesServices services;
    const std::shared_ptr<OpenFileWithPlimoManager> manager = OpenFileWithPlimoManager::make();
};

TEST_F(OpenedFilesTest, AFileOpenedBeforeTheMainFormWaitsForIt) {
    const fs::path file = song("Singer-Song.wav");
    manager->addURL(file, 0);
    idle(3);
    // The handling of the last idle moment may still be under way.
    plat::RunLoop::main().runUntil([] { return false; }, 50ms);
    EXPECT_TRUE(services.page->batches.empty());

    *services.mainFormDidLoad = true;
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !services.page->batches.empty(); }, 10s));
    ASSERT_EQ(services.page->batches.size(), 1u);
    const auto& batch = services.page->batches.front();
    EXPECT_EQ(batch.openType, 0);
    ASSERT_EQ(batch.songs.size(), 1u);
    EXPECT_EQ(batch.songs[0]["path"].toString(), file.string());
    // Taken from the part of "Singer-Song.wav" before the hyphen.
    EXPECT_EQ(batch.songs[0]["singerName"].toString(), "Singer");
    EXPECT_EQ(batch.songs[0]["hash"].toString().size(), 32u);
    // Sending the file also left a bookmark, stored under the file's own path.
    EXPECT_EQ(Bookmark::shared()->restoreBookmarkWithKey(file.string()), file);

    // Sent once and forgotten.
    idle(3);
    EXPECT_EQ(services.page->batches.size(), 1u);
}

TEST_F(OpenedFilesTest, DropsAndAnOpenFormOneBatchOfTheLatestType) {
    *services.mainFormDidLoad = false;
    const fs::path first = song("one.wav");
    const fs::path second = song("two.wav");
    const fs::path third = song("three.wav");
    // Both calls come before the form is ready, with type 1 and then type 0. The three files must
    // leave together in the order added, under the later type, 0.
    manager->addURLs({first, second}, 1);
    manager->addURL(third, 0);
    *services.mainFormDidLoad = true;

    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !services.page->batches.empty(); }, 10s));
    // Gives a second batch the chance to appear before the count is checked.
    idle(2);
    ASSERT_EQ(services.page->batches.size(), 1u);
    const auto& batch = services.page->batches.front();
    EXPECT_EQ(batch.openType, 0);
    ASSERT_EQ(batch.songs.size(), 3u);
    EXPECT_EQ(batch.songs[0]["path"].toString(), first.string());
    EXPECT_EQ(batch.songs[1]["path"].toString(), second.string());
    EXPECT_EQ(batch.songs[2]["path"].toString(), third.string());
}

TEST_F(OpenedFilesTest, DroppedFilesGoOutAsDropped) {
    *services.mainFormDidLoad = true;
    // The form is loaded already, and type 1 must reach the page unchanged when no later call
    // replaces it.
    manager->addURLs({song("dropped.wav")}, 1);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !services.page->batches.empty(); }, 10s));
    EXPECT_EQ(services.page->batches.front().openType, 1);
}

}  // namespace
