/*
 * Runs the directory listener against real files in a temporary directory: a manager is told which
 * files to monitor, the files are changed, and the paths its callback receives are compared with
 * the expected ones. Reports are awaited by running the main run loop until a path shows up or a
 * time limit passes. An absent report can't be awaited, so the negative cases delete a second
 * watched file last and take what was collected by then as the whole result.
 */
#include "LibraryFixture.h"
#include "library/watch/DirectoryListener.h"
#include "library/watch/DirectoryListenerManager.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "platform/app/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Append mode creates a missing file and lengthens an existing one, so the same helper serves to
// set files up and to touch them.
void write(const fs::path& file) { std::ofstream(file, std::ios::app) << "x"; }

class DirectoryListenerTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        // Appends instead of assigning, because the changes of one case may arrive in more than
        // one batch.
        manager->setCallback([this](const std::vector<std::string>& paths) {
            reported.insert(reported.end(), paths.begin(), paths.end());
        });
    }
    // Compares the exact string, so a path has to be spelled as it was given to monitorFiles.
    bool wasReported(const fs::path& path) const {
        return std::find(reported.begin(), reported.end(), path.string()) != reported.end();
    }
    bool waitFor(const fs::path& path) {
        return plat::RunLoop::main().runUntil([&] { return wasReported(path); }, test::scaled(5s));
    }
    // Deletes a watched sentinel after the case's own changes and waits for
    // it, so that whatever the changes caused has been reported by then.
    std::vector<std::string> reportedUpToSentinel(const fs::path& sentinel) {
        // The sentinel must exist and lie in a watched folder. Removing a missing file raises no
        // error here, but it causes no event either, and the wait below would run out.
        fs::remove(sentinel);
        // EXPECT and not ASSERT: the fatal form returns without a value, which this function's
        // return type doesn't allow.
        EXPECT_TRUE(waitFor(sentinel));
        std::vector<std::string> others;
        // Order and duplicates are kept, so a path reported twice makes the caller's comparison
        // fail.
        std::copy_if(reported.begin(), reported.end(), std::back_inserter(others),
                     [&](const std::string& path) { return path != sentinel.string(); });
        return others;
    }

    test::TempDir dir;
    // 200 ms in place of the default second keeps the cases short; the default has a test of its
    // own below.
    std::shared_ptr<DirectoryListenerManager> manager = std::make_shared<DirectoryListenerManager>(200ms);
    std::vector<std::string> reported;
};

}  // namespace

TEST_F(DirectoryListenerTest, OnlyPathsWhereNothingIsLeftAreReported) {
    const fs::path song = dir / "a" / "song.mp3";
    struct Case {
        const char* name;
        std::function<void(const fs::path& song)> change;
        bool songReported;
    };
    const std::vector<Case> cases{
        {"deleted", [](const fs::path& s) { fs::remove(s); }, true},
        {"renamed in the folder", [](const fs::path& s) { fs::rename(s, s.parent_path() / "new name.mp3"); }, true},
        {"moved out of the tree", [&](const fs::path& s) { fs::rename(s, dir / "song.mp3"); }, true},
        {"touched", [](const fs::path& s) { write(s); }, false},
        {"new file moved in",
         [&](const fs::path& s) {
             write(dir / "incoming.mp3");
             fs::rename(dir / "incoming.mp3", s.parent_path() / "incoming.mp3");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases leave files under other names, such as "new name.mp3" and "incoming.mp3",
        // so the whole folder is emptied and not just the song.
        for (const auto& entry : fs::directory_iterator(dir / "a")) fs::remove(entry.path());
        fs::remove(dir / "song.mp3");
        write(song);
        write(dir / "a" / "sentinel");
        // Drops the previous case's reports, its song path among them, which would otherwise count
        // for this one.
        reported.clear();
        manager->monitorFiles({song.string(), (dir / "a" / "sentinel").string()});
        c.change(song);
        const auto others = reportedUpToSentinel(dir / "a" / "sentinel");
        // Only the old path may appear. After "renamed in the folder" the list is a/song.mp3
        // alone, without "new name.mp3"; after "touched" it is empty.
        EXPECT_EQ(others, c.songReported ? std::vector<std::string>{song.string()} : std::vector<std::string>{});
        // Nothing heard while the next case sets up its files.
        manager->clear();
    }
}

TEST_F(DirectoryListenerTest, UnreadablePathsArriveTogetherAndReadableOnesGiveTheirFolderOnce) {
    write(dir / "a" / "one.mp3");
    write(dir / "a" / "two.mp3");
    // Two ways to be missing: here the folder doesn't exist either, while the next path lies in an
    // existing folder. Neither may add a folder to the watched ones.
    const std::string missing1 = (dir / "gone" / "x.mp3").string();
    const std::string missing2 = (dir / "y.mp3").string();
    std::vector<std::vector<std::string>> calls;
    // Replaces the fixture's callback to keep every call as its own element, so that one call with
    // two paths differs from two calls with one each.
    manager->setCallback([&](const std::vector<std::string>& paths) { calls.push_back(paths); });
    manager->monitorFiles({missing1, (dir / "a" / "one.mp3").string(), missing2, (dir / "a" / "two.mp3").string()});
    EXPECT_EQ(manager->fileHandler()->dirPaths(), std::vector<std::string>{(dir / "a").string()});
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !calls.empty(); }, test::scaled(5s)));
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{missing1, missing2}}));
    manager->clear();
}

TEST_F(DirectoryListenerTest, ALaterCallReplacesTheWatchedFolders) {
    write(dir / "a" / "old.mp3");
    write(dir / "b" / "new.mp3");
    manager->monitorFiles({(dir / "a" / "old.mp3").string()});
    manager->monitorFiles({(dir / "b" / "new.mp3").string()});
    EXPECT_EQ(manager->fileHandler()->dirPaths(), std::vector<std::string>{(dir / "b").string()});
    // Deleted before the sentinel in b, so a watch still left on a would have put this path in the
    // list.
    fs::remove(dir / "a" / "old.mp3");
    EXPECT_EQ(reportedUpToSentinel(dir / "b" / "new.mp3"), std::vector<std::string>{});
    manager->clear();
}

TEST_F(DirectoryListenerTest, RemovingAFileStopsWatchingItsFolderAndKeepsTheOthers) {
    write(dir / "a" / "x.mp3");
    write(dir / "b" / "y.mp3");
    manager->monitorFiles({(dir / "a" / "x.mp3").string(), (dir / "b" / "y.mp3").string()});
    // Given a file, the manager drops the folder that holds it; further down the folder itself is
    // passed, with the same effect.
    manager->removeFiles({(dir / "a" / "x.mp3").string()});
    EXPECT_EQ(manager->fileHandler()->dirPaths(), std::vector<std::string>{(dir / "b").string()});
    // The stream over the remaining folder is made on the background queue.
    ZQDispatch::getDBBackgroundQueue()->sync([] {});
    fs::remove(dir / "a" / "x.mp3");
    EXPECT_EQ(reportedUpToSentinel(dir / "b" / "y.mp3"), std::vector<std::string>{});

    manager->removeFiles({(dir / "b").string()});
    EXPECT_TRUE(manager->fileHandler()->dirPaths().empty());
}

TEST_F(DirectoryListenerTest, ChangesAreGatheredForOneSecondAndLogged) {
    test::CapturedLog log;
    ASSERT_TRUE(log.opened());
    const auto oneSecond = std::make_shared<DirectoryListenerManager>();
    // Fills the same list as the fixture's manager, so wasReported and waitFor work for this one
    // too.
    oneSecond->setCallback(
        [this](const std::vector<std::string>& paths) { reported.insert(reported.end(), paths.begin(), paths.end()); });
    const fs::path song = dir / "a" / "song.mp3";
    write(song);
    oneSecond->monitorFiles({song.string()});
    fs::remove(song);
    // Whatever the machine's load, the batch is held for the full second.
    EXPECT_FALSE(plat::RunLoop::main().runUntil([&] { return wasReported(song); }, 900ms));
    EXPECT_TRUE(waitFor(song));
    oneSecond->clear();
    const auto text = log.text();
    EXPECT_NE(text.find("[DirectoryListener.cpp, fsevents_callback"), std::string::npos) << text;
    EXPECT_NE(text.find("Debug:remove: " + song.string()), std::string::npos) << text;
}

TEST_F(DirectoryListenerTest, TheLatestEventIdIsStoredAndANewListenerCountsOnFromIt) {
    DirectoryListener::updateEventID(0);
    // A stored 0 reads back as -1, while any other number, such as the 500 below, comes back
    // unchanged.
    EXPECT_EQ(DirectoryListener::syncEventID(), -1);
    DirectoryListener::updateEventID(500);
    EXPECT_EQ(DirectoryListener::syncEventID(), 500);

    write(dir / "a" / "song.mp3");
    manager->monitorFiles({(dir / "a" / "song.mp3").string()});
    fs::remove(dir / "a" / "song.mp3");
    ASSERT_TRUE(waitFor(dir / "a" / "song.mp3"));
    manager->clear();
    // The defaults file itself, read by a new store, as the next run reads it.
    const std::int64_t stored = plat::UserDefaults(plat::UserDefaults::standard().file()).integerForKey("SyncEventID");
    // The deletion's event must have moved the number past the 500 set above.
    EXPECT_GT(stored, 500);
    EXPECT_EQ(DirectoryListener::syncEventID(), stored);
}

TEST(DirectoryListenerManager, OneManagerPerFlagForTheRun) {
    const auto first = DirectoryListenerManager::instanceWithFlag("/music/download");
    // The flag is put together at run time, so the match has to come from its text and not from
    // the address of a literal.
    EXPECT_EQ(DirectoryListenerManager::instanceWithFlag(std::string("/music/") + "download"), first);
    EXPECT_NE(DirectoryListenerManager::instanceWithFlag("/music/iTunes"), first);
}
