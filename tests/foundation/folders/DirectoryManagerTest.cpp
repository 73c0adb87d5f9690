/*
 * Pins down where the application's folders lie, when they are created, how their sizes are
 * counted and how changes in them are reported. The expected paths are built from the HOME and
 * PLIMO_HOME variables, so both must point at a temporary place before a test runs. The size and
 * listing tests write real files and compare exact results, including those for missing paths. The
 * last two tests watch a folder and must run the main run loop themselves, since the notifications
 * arrive through it.
 */
#include "foundation/folders/DirectoryManager.h"

#include "platform/files/AtomicFile.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both variables must be set: getenv answers a null pointer for a missing one, and a path cannot
// be built from that.
fs::path home() { return std::getenv("HOME"); }
fs::path appHome() { return std::getenv("PLIMO_HOME"); }

}  // namespace

TEST(DirectoryManager, FoldersLieInTheApplicationHomeAndAreCreated) {
    const fs::path support = appHome() / "Application Support";
    const fs::path caches = appHome() / "Caches";
    // Two entries share the Lyric folder, so the second one also shows that a call for a folder
    // that already exists succeeds.
    const std::pair<std::function<fs::path()>, fs::path> cases[] = {
        {DirectoryManager::cacheDirectory, caches},
        {DirectoryManager::cacheSongsDirectory, caches / "Songs"},
        {DirectoryManager::lyricFolderURL, caches / "Lyric"},
        {DirectoryManager::webViewURL, caches / "Lyric"},
        {DirectoryManager::portraitFolderURL, caches / "Portrait"},
        {DirectoryManager::configDirectory, support / "Config"},
        {DirectoryManager::ackDirectory, support / "Config" / "ack"},
        {DirectoryManager::othersDirectory, support / "Others"},
        {DirectoryManager::mainPackageDirectory, support / "Others" / "MainPackage"},
        {DirectoryManager::logDirectory, support / "Log"},
        {DirectoryManager::localDBDirectory, support},
        {DirectoryManager::webViewDBDirectory, appHome() / "MacPlimo/LocalStorage/"},
    };
    for (const auto& [folder, expected] : cases) {
        // The call has to come before the directory check, because the call is what creates the
        // folder.
        EXPECT_EQ(folder(), expected);
        EXPECT_TRUE(fs::is_directory(expected)) << expected;
    }
    // The user's music folder gets a folder only with the first song stored.
    EXPECT_EQ(DirectoryManager::musicDirectory(), home() / "Music" / "Plimo音乐");
    EXPECT_FALSE(fs::exists(home() / "Music" / "Plimo音乐"));
    // The last part of this path names something that is not created; only its parent folder is
    // made.
    EXPECT_EQ(DirectoryManager::bookmarkDirectory(), appHome() / "Bookmark" / "bookmark");
    EXPECT_TRUE(fs::is_directory(appHome() / "Bookmark"));
    EXPECT_FALSE(fs::exists(appHome() / "Bookmark" / "bookmark"));
    EXPECT_EQ(DirectoryManager::downloadsDirectory(), appHome());
}

TEST(DirectoryManager, DeletedFolderComesBackAtTheNextCall) {
    const fs::path songs = DirectoryManager::cacheSongsDirectory();
    ASSERT_TRUE(plat::writeFileAtomically(songs / "a.mp3", "x"));
    // Deletes the folder without telling the manager, so the next call has to look at the disk
    // again and cannot rely on having made the folder before.
    fs::remove_all(songs);
    EXPECT_EQ(DirectoryManager::cacheSongsDirectory(), songs);
    EXPECT_TRUE(fs::is_directory(songs));
}

TEST(DirectoryManager, CreateIfNeedLeavesAnExistingFileAlone) {
    test::TempDir dir;
    ASSERT_TRUE(plat::writeFileAtomically(dir / "taken", "x"));
    // A regular file already holds the name. The call must neither replace it nor throw.
    DirectoryManager::createIfNeed(dir / "taken");
    EXPECT_TRUE(fs::is_regular_file(dir / "taken"));
    DirectoryManager::createIfNeed(dir / "a" / "b" / "c");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    DirectoryManager::createIfNeed({});  // logged, nothing made
}

TEST(DirectoryManager, AbsoluteDirectoryByKey) {
    EXPECT_EQ(DirectoryManager::getAbsoluteDirectory("download"), DirectoryManager::musicDirectory());
    EXPECT_EQ(DirectoryManager::getAbsoluteDirectory("iTunes"), home() / "Music" / "iTunes/iTunes Media/Music");
    // Keys are compared with their case: "download" is known, "Download" is not and gets no path.
    EXPECT_EQ(DirectoryManager::getAbsoluteDirectory("Download"), std::nullopt);
    EXPECT_EQ(DirectoryManager::getAbsoluteDirectory(""), std::nullopt);
}

TEST(DirectoryManager, FolderSizesInWholeMebibytes) {
    const fs::path cache = DirectoryManager::cacheDirectory();
    fs::create_directories(cache / "SizeA");
    // One byte less than a mebibyte (1048576), so the size in whole mebibytes rounds down to 0
    // while the size in bytes stays exact.
    ASSERT_TRUE(plat::writeFileAtomically(cache / "SizeA" / "f", std::string(1048575, 'x')));
    EXPECT_EQ(DirectoryManager::folderSizeAtPath(cache / "SizeA"), 1048575);
    EXPECT_EQ(DirectoryManager::folderSizeAtPathsName({"SizeA"}), 0u);
    EXPECT_EQ(DirectoryManager::folderSizeAtPathsName({"missing", "nothing"}), 0u);

    fs::create_directories(cache / "SizeB");
    ASSERT_TRUE(plat::writeFileAtomically(cache / "SizeB" / "g", std::string(1048577, 'x')));
    // Bytes are added up before rounding: 1048575 + 1048577 = 2097152, exactly 2 MiB. Rounding
    // each folder first would give 0 + 1 = 1.
    EXPECT_EQ(DirectoryManager::folderSizeAtPathsName({"SizeA", "SizeB"}), 2u);
    // A name that would leave the cache folder counts nothing.
    EXPECT_EQ(DirectoryManager::folderSizeAtPathsName({"..", "SizeB/../SizeB"}), 0u);
    EXPECT_EQ(DirectoryManager::folderSizeAtPaths({cache / "SizeA", cache / "SizeB"}), 2u);
    EXPECT_EQ(DirectoryManager::folderSizeAtPaths({}), 0u);
    EXPECT_EQ(DirectoryManager::fileSizeAtPath(cache / "missing"), 0);
}

TEST(DirectoryManager, EnumFilesListsDownToTheGivenLevel) {
    test::TempDir dir;
    fs::create_directories(dir / "sub" / "deep");
    for (const auto* name : {"a.mp3", "b.mp3", "sub/c.mp3", "sub/deep/d.mp3"})
        ASSERT_TRUE(plat::writeFileAtomically(dir / name, "x"));

    const auto one = DirectoryManager::enumFileswithPath(dir.path(), 1);
    ASSERT_EQ(one.size(), 1u);
    // The result maps each folder to its own files. Level 1 covers the given folder alone, and the
    // vectors are compared in order, so a.mp3 must come before b.mp3.
    EXPECT_EQ(one.at(dir.path()), (std::vector<fs::path>{dir / "a.mp3", dir / "b.mp3"}));

    const auto two = DirectoryManager::enumFileswithPath(dir.path(), 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two.at(dir / "sub"), (std::vector<fs::path>{dir / "sub" / "c.mp3"}));

    EXPECT_EQ(DirectoryManager::enumFileswithPath(dir.path(), 3).size(), 3u);
    // Level 0, a file in place of a folder and a missing folder all give an empty map and no
    // error.
    EXPECT_TRUE(DirectoryManager::enumFileswithPath(dir.path(), 0).empty());
    EXPECT_TRUE(DirectoryManager::enumFileswithPath(dir / "a.mp3", 1).empty());
    EXPECT_TRUE(DirectoryManager::enumFileswithPath(dir / "missing", 1).empty());
}

TEST(DirectoryManager, ObservedFolderPostsOneNotificationPerChangedFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "sub");
    std::vector<std::string> posted;
    // Declared after the vector, so it goes out of scope first and the callback's reference to the
    // vector stays valid until then.
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        "DirectoryManagerObserveFileChangeNotification",
        [&posted](const plat::Notification& n) { posted.push_back(n.userInfo["path"].toString()); });

    DirectoryManager::observePathChange(dir.path());
    DirectoryManager::observePathChange(dir.path());  // the same watch
    ASSERT_TRUE(plat::writeFileAtomically(dir / "sub" / "new.mp3", "x"));

    auto& loop = plat::RunLoop::main();
    // runUntil runs the loop until the condition holds and answers whether that happened in time.
    // The limit is scaled for slow machines, as it only matters when the notification is late.
    ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, test::scaled(10s)));
    // A second watch would post the same folder again right after the first.
    EXPECT_FALSE(loop.runUntil([&] { return posted.size() > 1; }, 300ms));
    // The path posted is the folder in which the change happened, not the new file and not the
    // watched root.
    EXPECT_EQ(posted, std::vector<std::string>{(dir / "sub").string()});

    DirectoryManager::removeObservePath(dir.path());
    posted.clear();
    ASSERT_TRUE(plat::writeFileAtomically(dir / "after.mp3", "x"));
    // Waiting for something that must not happen always takes the full time, so this limit is
    // short and not scaled.
    EXPECT_FALSE(loop.runUntil([&] { return !posted.empty(); }, 1500ms));
}

TEST(DirectoryManager, ObserveFromAnotherThreadStartsTheWatchOnTheMainThread) {
    test::TempDir dir;
    std::vector<std::string> posted;
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        "DirectoryManagerObserveFileChangeNotification",
        [&posted](const plat::Notification& n) { posted.push_back(n.userInfo["path"].toString()); });
    std::thread([&] { DirectoryManager::observePathChange(dir.path()); }).join();
    auto& loop = plat::RunLoop::main();
    // Runs what the other thread handed over, which starts the watch. The folder below must be
    // made after this, or the change could come before anything is watching.
    loop.runOnce();
    fs::create_directories(dir / "made");
    ASSERT_TRUE(loop.runUntil([&] { return !posted.empty(); }, test::scaled(10s)));
    // The new folder is itself an entry of the watched root, so the root is the folder that
    // changed.
    EXPECT_EQ(posted.front(), dir.path().string());
    DirectoryManager::removeObservePath(dir.path());
}
