/*
 * Exercises the event stream that reports single files, using real changes in a temporary folder,
 * and drives the tracker directly with inotify records. In the stream tests the callback appends
 * each batch to the fixture's vectors, and waitFor runs the main loop until the expected event is
 * among them. Those vectors have no lock, so the tests rely on the callback not running while they
 * read. Folders are prepared before watch is called, so that only later changes are reported.
 */
#include "platform/files/FileEventStream.h"
#include "platform/files/FileEventTracker.h"

#include "platform/runloop/RunLoop.h"

#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Appends, so writing to an existing file modifies it without emptying it first. The temporary
// stream closes the file before the function returns.
void write(const fs::path& file, const char* text = "x") { std::ofstream(file, std::ios::app) << text; }

class FileModeTest : public testing::Test {
protected:
    void watch(std::vector<fs::path> roots, std::uint64_t lastId = 0,
               std::chrono::milliseconds latency = std::chrono::milliseconds(200)) {
        stream = std::make_unique<plat::FileEventStream>(std::move(roots), lastId, latency,
                                                         [this](const std::vector<plat::FileEvent>& batch) {
                                                             batches.push_back(batch);
                                                             events.insert(events.end(), batch.begin(), batch.end());
                                                         });
        ASSERT_TRUE(stream->start());
    }
    std::vector<plat::FileEvent> eventsAt(const fs::path& path) const {
        std::vector<plat::FileEvent> found;
        std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                     [&](const plat::FileEvent& e) { return e.path == path.string(); });
        return found;
    }
    // The flags must match exactly, so an event that combines this flag with another does not
    // count. Gives false once the time limit passes.
    bool waitFor(const fs::path& path, std::uint32_t flag) {
        return plat::RunLoop::main().runUntil(
            [&] {
                const auto at = eventsAt(path);
                return std::any_of(at.begin(), at.end(), [&](const plat::FileEvent& e) { return e.flags == flag; });
            },
            test::scaled(5s));
    }

    test::TempDir dir;
    std::vector<std::vector<plat::FileEvent>> batches;
    std::vector<plat::FileEvent> events;
    // Declared last so that it is destroyed first, while the vectors its callback fills and the
    // folder it watches still exist.
    std::unique_ptr<plat::FileEventStream> stream;
};

}  // namespace

TEST_F(FileModeTest, EachKindOfChangeGetsItsFlagAndIdsCountOnFromTheStartId) {
    fs::create_directories(dir / "a");
    write(dir / "a" / "old");
    write(dir / "a" / "doomed");
    write(dir / "a" / "touched");
    // A latency long enough that the changes below fall into one batch.
    watch({dir / "a"}, 41, test::scaled(1s));
    write(dir / "a" / "new");
    for (int i = 0; i < 3; ++i) write(dir / "a" / "touched");
    fs::rename(dir / "a" / "old", dir / "a" / "renamed");
    fs::remove(dir / "a" / "doomed");
    // The removal is the last change made, so the events of the earlier ones are expected to be
    // there once it arrives.
    ASSERT_TRUE(waitFor(dir / "a" / "doomed", plat::kFileEventItemRemoved));

    // The start id is the last one already used, so 41 makes the first event 42.
    EXPECT_EQ(events.front().id, 42u);
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].id, events[i - 1].id + 1);
    EXPECT_EQ(eventsAt(dir / "a" / "new").front().flags, plat::kFileEventItemCreated);
    // Three writes, with their opens and closes, within one batch count once.
    EXPECT_EQ(eventsAt(dir / "a" / "touched").size(), 1u);
    EXPECT_EQ(eventsAt(dir / "a" / "touched").front().flags, plat::kFileEventItemModified);
    const auto from = eventsAt(dir / "a" / "old");
    const auto to = eventsAt(dir / "a" / "renamed");
    ASSERT_EQ(from.size(), 1u);
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(from.front().flags, plat::kFileEventItemRenamed);
    EXPECT_EQ(to.front().flags, plat::kFileEventItemRenamed);
    // A rename is reported as two events, the old path first and the new path under the next id.
    EXPECT_EQ(to.front().id, from.front().id + 1);
}

TEST_F(FileModeTest, SeveralTreesAndFoldersMadeLaterAreWatched) {
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two" / "deep");
    // A root that does not exist must not keep the others from being watched: start still has to
    // succeed.
    watch({dir / "one", dir / "two", dir / "missing"});
    write(dir / "two" / "deep" / "song.mp3");
    ASSERT_TRUE(waitFor(dir / "two" / "deep" / "song.mp3", plat::kFileEventItemCreated));
    fs::create_directories(dir / "one" / "later");
    // Waiting for the folder's own event first means the file below is written after the folder
    // has been noticed, so its event tests the watch on the new folder.
    ASSERT_TRUE(waitFor(dir / "one" / "later", plat::kFileEventItemCreated));
    write(dir / "one" / "later" / "song.mp3");
    EXPECT_TRUE(waitFor(dir / "one" / "later" / "song.mp3", plat::kFileEventItemCreated));
    fs::remove(dir / "one" / "later" / "song.mp3");
    EXPECT_TRUE(waitFor(dir / "one" / "later" / "song.mp3", plat::kFileEventItemRemoved));
}

TEST_F(FileModeTest, AStreamStartedAndStoppedOnOtherThreadsCallsNothingAfterStop) {
    fs::create_directories(dir / "a");
    // The join ends the starting thread before the stream is used here, so the stream must keep
    // working without the thread that started it.
    std::thread([&] { watch({dir / "a"}); }).join();
    write(dir / "a" / "first");
    ASSERT_TRUE(waitFor(dir / "a" / "first", plat::kFileEventItemCreated));
    write(dir / "a" / "second");
    // Stops straight after the write, without running the main loop in between, so the change may
    // still be waiting for delivery.
    std::thread([&] { stream->stop(); }).join();
    const auto seen = events.size();
    // The condition is never true, so the loop runs for the full 600 ms, three times the latency
    // of 200 ms, and a late delivery would show.
    plat::RunLoop::main().runUntil([] { return false; }, 600ms);
    EXPECT_EQ(events.size(), seen);
}

TEST(FileEventTracker, AnOverflowReportsEveryKnownEntryThatIsGone) {
    test::TempDir dir;
    fs::create_directories(dir / "a" / "sub");
    for (const char* name : {"a/kept", "a/gone1", "a/sub/gone2"}) write(dir / name);
    // Non-blocking, so the read further down returns at once when nothing is queued and waitUntil
    // can try again.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    plat::FileEventTracker tracker(inotify, {dir / "a"}, 7);
    ASSERT_TRUE(tracker.watchAll());
    // The deletions' own events are never read, as when the queue overflowed.
    fs::remove(dir / "a" / "gone1");
    fs::remove(dir / "a" / "sub" / "gone2");
    inotify_event overflow{};
    // An overflow record belongs to no watch, which inotify marks with the descriptor -1.
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    tracker.handle(overflow, {});
    // Counting on from 7, the two missing files get 8 and 9. The file "kept" still exists and must
    // not appear.
    const std::vector<plat::FileEvent> expected{
        {(dir / "a" / "gone1").string(), plat::kFileEventItemRemoved, 8},
        {(dir / "a" / "sub" / "gone2").string(), plat::kFileEventItemRemoved, 9},
    };
    EXPECT_EQ(tracker.takeBatch(), expected);
    // Taking the batch also empties it.
    EXPECT_FALSE(tracker.hasPending());
    // The trees are watched afresh: a file made now is heard.
    write(dir / "a" / "sub" / "fresh");
    // Aligned because the bytes are read in place as inotify_event records.
    alignas(inotify_event) char buffer[4096];
    ASSERT_TRUE(test::waitUntil([&] {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        // Records vary in size: each is a fixed header followed by len bytes of name, so the
        // offset moves by both. A failed read gives -1 and skips the loop.
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            tracker.handle(*event, event->len ? event->name : "");
        }
        return tracker.hasPending();
    }));
    // The unread deletion records may pass through the loop above too. They must add nothing ahead
    // of the new file, since those deletions were already reported.
    EXPECT_EQ(tracker.takeBatch().front().path, (dir / "a" / "sub" / "fresh").string());
    ::close(inotify);
}
