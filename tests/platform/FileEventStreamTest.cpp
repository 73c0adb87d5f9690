/*
 * Covers the event stream that reports the folders in which something changed, not the files
 * themselves. The fixture keeps each delivery as it came and also flattens them all into one list,
 * which waitFor searches while it runs the main loop.
 */
#include "platform/files/FileEventStream.h"

#include "platform/files/AtomicFile.h"
#include "platform/runloop/RunLoop.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void touch(const fs::path& file) { std::ofstream(file) << "x"; }

class FileEventStreamTest : public testing::Test {
protected:
    bool contains(const fs::path& folder) const {
        return std::find(reported.begin(), reported.end(), folder.string()) != reported.end();
    }
    // Searches everything gathered so far, so a test that expects a second report for the same
    // folder has to clear the list first.
    bool waitFor(const fs::path& folder) {
        return plat::RunLoop::main().runUntil([&] { return contains(folder); }, 3s);
    }

    test::TempDir dir;
    std::vector<std::vector<std::string>> deliveries;
    std::vector<std::string> reported;
    // Declared last because its initialiser needs the folder, and so that it is destroyed before
    // the vectors its callback fills.
    plat::FileEventStream stream{dir.path(), 500ms, [this](const std::vector<std::string>& folders) {
                                     deliveries.push_back(folders);
                                     reported.insert(reported.end(), folders.begin(), folders.end());
                                 }};
};

}  // namespace

TEST_F(FileEventStreamTest, ChangesAreGatheredIntoOneDeliveryPerFolder) {
    // Made before the start, so creating the folders does not count as a change.
    fs::create_directories(dir / "a" / "b");
    ASSERT_TRUE(stream.start());
    for (int i = 0; i < 5; ++i) touch(dir / "a" / "b" / std::to_string(i));
    touch(dir / "top");
    ASSERT_TRUE(waitFor(dir / "a" / "b"));
    ASSERT_TRUE(waitFor(dir.path()));
    // Six files in two folders, all made within the 500 ms latency, come as a single delivery that
    // names each folder once.
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(std::count(reported.begin(), reported.end(), (dir / "a" / "b").string()), 1);
}

TEST_F(FileEventStreamTest, NewSubfolderIsWatchedToo) {
    ASSERT_TRUE(stream.start());
    fs::create_directories(dir / "new");
    ASSERT_TRUE(waitFor(dir / "new"));
    reported.clear();
    ASSERT_TRUE(plat::writeFileAtomically(dir / "new" / "song.mp3", "x"));
    EXPECT_TRUE(waitFor(dir / "new"));
}

TEST_F(FileEventStreamTest, RenameAndDeleteAreReported) {
    fs::create_directories(dir / "x");
    ASSERT_TRUE(plat::writeFileAtomically(dir / "x" / "old", "x"));
    ASSERT_TRUE(stream.start());
    fs::rename(dir / "x" / "old", dir / "x" / "new");
    ASSERT_TRUE(waitFor(dir / "x"));
    reported.clear();
    fs::remove(dir / "x" / "new");
    EXPECT_TRUE(waitFor(dir / "x"));
}

TEST_F(FileEventStreamTest, NothingAfterStop) {
    ASSERT_TRUE(stream.start());
    ASSERT_TRUE(plat::writeFileAtomically(dir / "f", "x"));
    // The main loop has not run since the write, so the change is still undelivered and must be
    // dropped.
    stream.stop();
    EXPECT_FALSE(plat::RunLoop::main().runUntil([&] { return !reported.empty(); }, 500ms));
    // Stopping is final: the same stream cannot be started again.
    EXPECT_FALSE(stream.start());
}

TEST(FileEventStream, MissingRootCannotStart) {
    test::TempDir dir;
    plat::FileEventStream stream(dir / "missing", 100ms, [](const std::vector<std::string>&) {});
    // With its only root missing the start fails, whereas a stream given several roots starts
    // despite a missing one.
    EXPECT_FALSE(stream.start());
}
