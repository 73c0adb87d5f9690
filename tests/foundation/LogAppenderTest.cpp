/*
 * Drives the log writer from end to end: records go into a LogBuffer kept in the file plimo.mmap2,
 * are written out as encoded blocks to a file per day, and are read back with decodeLogBlocks or
 * the logcat program. close() writes out what is pending, so the tests close the appender before
 * they look at a day file, and opening again picks up what the buffer file still holds. Tests that
 * log through LogHelper use the shared appender; the others make their own. Several tests cover
 * failures: damaged files, full disks, a full buffer, and a day file that can't be written.
 */
#include "foundation/LogHelper.h"
#include "foundation/log/LogAppender.h"
#include "foundation/log/LogBlock.h"
#include "foundation/log/LogBuffer.h"
#include "foundation/log/LogBufferFollower.h"
#include "foundation/log/LogFiles.h"
#include "foundation/log/LogTime.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"
#include "platform/runloop/Clock.h"

#include "LogFolder.h"
#include "support/ChildProcess.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/ScopedTmpfs.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The tag holds the inner brackets itself: the formatter puts one pair around it, and
// "1.0(1)][Test" comes out as two fields.
applog::LogRecord recordAt(std::chrono::system_clock::time_point time, std::string_view message) {
    applog::LogRecord record;
    record.level = applog::LogLevel::Info;
    record.tag = "1.0(1)][Test";
    record.file = "t.cpp";
    record.function = "f";
    record.line = 1;
    record.time = time;
    record.message = message;
    return record;
}

// Takes the day from plat::wallClockNow(), so after a manual clock is advanced by a day it names
// the next day's file.
std::string todaysFile(const std::string& prefix) {
    return applog::logFileName(prefix, applog::LogTime::local(plat::wallClockNow()).dayNumber());
}

// Sets access and modification time alike, in whole seconds. ASSERT_EQ returns from this helper
// only; the calling test goes on, with the failure recorded.
void setModifiedTime(const fs::path& file, std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = secs.count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace

TEST(LogAppender, RecordsFromManyThreadsReadBackThroughLogcat) {
    test::TempDir dir;
    applog::LogAppender appender;
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    // Past the buffer's flush mark, so the writer runs meanwhile, yet short of
    // full: a full buffer drops lines rather than make callers wait.
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&appender, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string message = "thread " + std::to_string(t) + " line " + std::to_string(i);
                appender.write(recordAt(plat::wallClockNow(), message));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // All threads are joined first, so no write can come after close, and close leaves the 4 * 300
    // = 1200 lines in the day file that logcat reads below.
    appender.close();

    const auto file = dir / todaysFile("plimo");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(dir / "plimo.mmap2"));
    EXPECT_EQ(fs::file_size(dir / "plimo.mmap2"), applog::LogBuffer::kFileSize);
    const auto result = test::runProcess({PLIMO_LOGCAT, file.string()});
    EXPECT_EQ(result.exitCode, 0);
    // Compressed: far smaller than the text.
    EXPECT_LT(fs::file_size(file) * 3, result.output.size());
    std::size_t lines = 0;
    for (const char c : result.output) lines += c == '\n';
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        const std::string last = "][thread " + std::to_string(t) + " line " + std::to_string(kLines - 1) + "\n";
        EXPECT_NE(result.output.find(last), std::string::npos) << last;
    }
}

TEST(LogAppender, LogcatSkipsDamageAndReportsIt) {
    test::TempDir dir;
    const std::string first = *applog::encodeLogBlock("first line\n");
    const std::string second = *applog::encodeLogBlock("second line\n");
    std::string damaged = first;
    // The flipped byte lies behind the block's 16-byte header, so the header still reads well and
    // the damage has to be found in the body.
    damaged[damaged.size() - 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    };
    const Case cases[] = {
        {"garbage between", first + "garbage" + second, "first line\nsecond line\n"},
        {"damaged first block", damaged + second, "second line\n"},
        {"cut-off end", first + second.substr(0, second.size() - 3), "first line\n"},
    };
    for (const auto& c : cases) {
        const auto file = dir / "plimo_20240101.xlog";
        ASSERT_TRUE(plat::writeFileAtomically(file, c.content));
        // The whole blocks are still printed, but exit code 1 tells a script that something was
        // skipped; a missing file gives the same code.
        const auto result = test::runProcess({PLIMO_LOGCAT, file.string()});
        EXPECT_EQ(result.output, c.text) << c.name;
        EXPECT_EQ(result.exitCode, 1) << c.name;
    }
    EXPECT_EQ(test::runProcess({PLIMO_LOGCAT, (dir / "missing.xlog").string()}).exitCode, 1);
}

TEST(LogAppender, DayRollsWithTheClock) {
    test::TempDir dir;
    test::ManualClockScope clock;
    auto& appender = applog::LogAppender::shared();
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    const std::string firstDay = todaysFile("plimo");
    LogHelper::logWithLevel(LogLevel::Info, "Test", "t.cpp", 1, "f", "Info:day one");
    // The appender stays open over the change of day. Each record must go to the file of its own
    // day, though no new open comes between them.
    clock.advance(24 * 3600);
    const std::string secondDay = todaysFile("plimo");
    LogHelper::logWithLevel(LogLevel::Info, "Test", "t.cpp", 2, "f", "Info:day two");
    appender.close();

    ASSERT_NE(firstDay, secondDay);
    const auto one = applog::decodeLogBlocks(plat::readWholeFile(dir / firstDay).value_or("")).text;
    const auto two = applog::decodeLogBlocks(plat::readWholeFile(dir / secondDay).value_or("")).text;
    EXPECT_NE(one.find("day one"), std::string::npos);
    EXPECT_EQ(one.find("day two"), std::string::npos);
    EXPECT_NE(two.find("day two"), std::string::npos);
}

TEST(LogAppender, OpenRemovesOwnDayFilesOlderThanTenDays) {
    test::TempDir dir;
    test::ManualClockScope clock;
    const auto now = plat::wallClockNow();
    const std::vector<std::string> names = {"plimo_20200101.xlog", "plimo_20200102.xlog", "other_20200101.xlog",
                                            "notes.txt"};
    for (const auto& name : names) {
        ASSERT_TRUE(plat::writeFileAtomically(dir / name, "x"));
        // Every file starts at nine days. One is then set to five, so after the clock's advance of
        // two days the ages are 11 and 7, on either side of the limit of ten. The files with
        // another prefix or ending are 11 days old as well and must stay, since the appender may
        // clear only its own day files.
        setModifiedTime(dir / name, now - 9 * 24h);
    }
    setModifiedTime(dir / "plimo_20200102.xlog", now - 5 * 24h);
    // Nine days old by the file time, eleven by the clock.
    clock.advance(2 * 24 * 3600);

    applog::LogAppender appender;
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.close();
    EXPECT_FALSE(fs::exists(dir / "plimo_20200101.xlog"));
    EXPECT_TRUE(fs::exists(dir / "plimo_20200102.xlog"));
    EXPECT_TRUE(fs::exists(dir / "other_20200101.xlog"));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

// Logs hold paths, song names and request details: readable by the owner
// alone, whatever the umask, and also when an older run left them open.
TEST(LogAppender, LogFilesAreTheOwnersAlone) {
    // A mask of 0 takes no bits away, so the 0600 checked below must come from the code that makes
    // the files.
    const mode_t oldMask = ::umask(0);
    for (const bool leftOpen : {false, true}) {
        SCOPED_TRACE(leftOpen ? "files left readable by others" : "new files");
        test::TempDir dir;
        const fs::path dayFile = dir / todaysFile("plimo");
        const fs::path bufferFile = dir / "plimo.mmap2";
        if (leftOpen) {
            for (const auto& file : {dayFile, bufferFile}) {
                ASSERT_TRUE(plat::writeFileAtomically(file, ""));
                // The mode is set by hand after the write, so that open meets files that others
                // can read and has to narrow them.
                ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
            }
        }
        auto& appender = applog::LogAppender::shared();
        ASSERT_TRUE(appender.open(dir.path(), "plimo"));
        LogHelper::logWithLevel(LogLevel::Info, "Test", "t.cpp", 1, "f", "Info:a song's path");
        appender.close();
        for (const auto& file : {dayFile, bufferFile}) {
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
        }
        EXPECT_NE(applog::decodeLogBlocks(plat::readWholeFile(dayFile).value_or("")).text.find("a song's path"),
                  std::string::npos);
    }
    ::umask(oldMask);
}

TEST(LogAppender, OpenWritesOutWhatTheBufferFileKept) {
    test::TempDir dir;
    {
        // The inner scope ends the buffer's life before the appender opens the same file. What was
        // appended stays in the file, with the day of each line, and open sorts it into the two
        // day files.
        applog::LogBuffer buffer;
        ASSERT_TRUE(buffer.open(dir / "plimo.mmap2"));
        ASSERT_TRUE(buffer.append(20240102, "left by a crash\n"));
        ASSERT_TRUE(buffer.append(20240103, "and the next day\n"));
    }
    applog::LogAppender appender;
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.close();
    EXPECT_EQ(applog::decodeLogBlocks(*plat::readWholeFile(dir / "plimo_20240102.xlog")).text, "left by a crash\n");
    EXPECT_EQ(applog::decodeLogBlocks(*plat::readWholeFile(dir / "plimo_20240103.xlog")).text, "and the next day\n");

    // Written once: a second open finds the buffer empty.
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.close();
    EXPECT_EQ(applog::decodeLogBlocks(*plat::readWholeFile(dir / "plimo_20240102.xlog")).text, "left by a crash\n");
}

TEST(LogAppender, DamagedBufferFileIsStartedAfresh) {
    test::TempDir dir;
    // Bytes of 0xff are no valid buffer. open must still succeed, and the single line counted at
    // the end shows that nothing of the old content was taken for text.
    ASSERT_TRUE(plat::writeFileAtomically(dir / "plimo.mmap2", std::string(5000, '\xff')));
    applog::LogAppender appender;
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.write(recordAt(plat::wallClockNow(), "fresh"));
    appender.close();
    const std::string text = test::readLogFolder(dir.path());
    EXPECT_NE(text.find("][fresh\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(LogAppender, OpenFailsWhereNoFolderCanBeMade) {
    test::TempDir dir;
    ASSERT_TRUE(plat::writeFileAtomically(dir / "file", "x"));
    applog::LogAppender appender;
    // A plain file stands where a parent folder is needed, so the folder can't be made, even by
    // root. write and close must then be harmless on an appender that never opened.
    EXPECT_FALSE(appender.open(dir / "file" / "log", "plimo"));
    appender.write(recordAt(plat::wallClockNow(), "dropped"));
    appender.close();
}

TEST(LogAppender, ADiskWithoutRoomForTheBufferLeavesTheLogClosed) {
    // No buffer yet, and the sparse one that an earlier run on this disk left.
    for (const bool leftSparse : {false, true}) {
        SCOPED_TRACE(leftSparse ? "sparse buffer left" : "no buffer");
        const test::ScopedTmpfs disk("size=1m", false);
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        if (leftSparse) {
            const plat::FileDescriptor left(::open((disk / "plimo.mmap2").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_TRUE(left.valid());
            // ftruncate gives the file its full size without any disk blocks. Touching such a page
            // through a mapping on a full disk raises SIGBUS, so a size that looks right must not
            // be enough for open to succeed.
            ASSERT_EQ(::ftruncate(left.get(), applog::LogBuffer::kFileSize), 0);
        }
        ASSERT_TRUE(disk.fillLeaving(24 * 1024));
        applog::LogAppender appender;
        ASSERT_FALSE(appender.open(disk.path(), "plimo"));
        // The 1000 lines come to more than the 24 KiB left on the disk, so an appender that had
        // wrongly kept the buffer in use would run into the full disk here.
        for (int i = 0; i < 1000; ++i) appender.write(recordAt(plat::wallClockNow(), "dropped " + std::to_string(i)));
        appender.close();
    }
}

TEST(LogAppenderDeathTest, ABufferOpenedWithRoomFillsAfterTheDiskDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::ScopedTmpfs disk("size=1m", false);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // Every line the buffer takes lands in blocks it holds already: a full
    // disk costs lines once the buffer is full, never a signal.
    const auto fillTheBufferOnAFullDisk = [&disk] {
        // Each step has its own exit code: 2 for a buffer that doesn't open, 4 for a disk that
        // can't be filled, 3 for a buffer that stops too early. Death by SIGBUS is no exit with
        // code 0 and fails the test as well.
        applog::LogBuffer buffer;
        if (!buffer.open(disk / "plimo.mmap2")) std::_Exit(2);
        if (!disk.fillLeaving(0)) std::_Exit(4);
        const std::string line(100, 'x');
        while (buffer.append(20240102, line)) {
        }
        // With lines of 100 bytes the buffer must be used to within 200 bytes of its end, which
        // leaves some room for the bytes stored beside each text.
        std::_Exit(buffer.used() > applog::LogBuffer::kFileSize - 2 * line.size() ? 0 : 3);
    };
    EXPECT_EXIT(fillTheBufferOnAFullDisk(), testing::ExitedWithCode(0), "");
}

TEST(LogAppender, LinesStayBufferedWhileTheDayFileCannotBeWritten) {
    test::TempDir dir;
    const auto dayFile = dir / todaysFile("plimo");
    applog::LogAppender appender;
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    // A folder in the file's place fails the write for root too.
    ASSERT_TRUE(fs::create_directory(dayFile));
    appender.write(recordAt(plat::wallClockNow(), "first"));
    appender.write(recordAt(plat::wallClockNow(), "second"));
    // This close can't write the lines out and must leave them in the buffer file, where the next
    // open finds them.
    appender.close();
    ASSERT_TRUE(fs::is_directory(dayFile));

    ASSERT_TRUE(fs::remove(dayFile));
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.write(recordAt(plat::wallClockNow(), "third"));
    appender.close();
    const std::string text = applog::decodeLogBlocks(plat::readWholeFile(dayFile).value_or("")).text;
    const auto first = text.find("][first\n");
    const auto second = text.find("][second\n");
    const auto third = text.find("][third\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

TEST(LogAppender, FullBufferDropsTheNewestAndSaysSoOnce) {
    test::TempDir dir;
    const auto dayFile = dir / todaysFile("plimo");
    applog::LogAppender appender;
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    ASSERT_TRUE(fs::create_directory(dayFile));
    // Twice what the buffer holds, while nothing can be written out.
    constexpr int kLines = 2 * applog::LogBuffer::kFileSize / 100;
    for (int i = 0; i < kLines; ++i) appender.write(recordAt(plat::wallClockNow(), "line " + std::to_string(i)));
    ASSERT_TRUE(fs::remove(dayFile));
    appender.close();
    // The note goes in once the buffer has room, and out at the next write.
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.close();

    const std::string text = applog::decodeLogBlocks(plat::readWholeFile(dayFile).value_or("")).text;
    int kept = 0;
    while (text.find("][line " + std::to_string(kept) + "\n") != std::string::npos) ++kept;
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, kLines);
    // If 10 of 30 lines were kept, the note would have to say 20. The count of kept + 1 then shows
    // that there is one note and no line beyond those counted.
    const std::string note = "][Error:" + std::to_string(kLines - kept) + " log records dropped: the buffer was full\n";
    EXPECT_NE(text.find(note), std::string::npos) << note;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kept + 1);
}

TEST(LogBufferFollower, GivesEachLineOnceAcrossWritesOut) {
    test::TempDir dir;
    const auto file = dir / "plimo.mmap2";
    applog::LogBuffer buffer;
    ASSERT_TRUE(buffer.open(file));
    applog::LogBufferFollower follower;
    // Each call is one look at the buffer file, as another process would take it: the follower
    // works from snapshots and never sees the LogBuffer object.
    const auto step = [&] {
        const auto snapshot = applog::LogBuffer::readSnapshot(file);
        EXPECT_TRUE(snapshot);
        return snapshot ? follower.next(*snapshot) : applog::LogBufferFollower::Step{};
    };

    ASSERT_TRUE(buffer.append(20240101, "a\n"));
    ASSERT_TRUE(buffer.append(20240101, "b\n"));
    EXPECT_EQ(step().text, "a\nb\n");
    EXPECT_EQ(step().text, "");
    ASSERT_TRUE(buffer.append(20240101, "c\n"));
    // "a" and "b" written out, "d" new: only "c" and "d" are news.
    buffer.discard(buffer.pending().size() - (8 + 2));
    ASSERT_TRUE(buffer.append(20240102, "d\n"));
    auto next = step();
    EXPECT_EQ(next.text, "c\nd\n");
    EXPECT_FALSE(next.missedLines);
    // Lines that come and go between two looks are missed, and said to be.
    ASSERT_TRUE(buffer.append(20240102, "e\n"));
    buffer.discard(buffer.pending().size());
    ASSERT_TRUE(buffer.append(20240102, "f\n"));
    // Everything pending was discarded, "e" before any look at it. The follower can't give that
    // line back, but it notices the gap.
    next = step();
    EXPECT_EQ(next.text, "f\n");
    EXPECT_TRUE(next.missedLines);

    // The count survives a new open of the same file.
    buffer.close();
    ASSERT_TRUE(buffer.open(file));
    ASSERT_TRUE(buffer.append(20240102, "g\n"));
    next = step();
    EXPECT_EQ(next.text, "g\n");
    EXPECT_FALSE(next.missedLines);
    EXPECT_FALSE(applog::LogBuffer::readSnapshot(dir / "missing"));
}

TEST(LogAppender, LogcatFollowsTheBufferOfARunningAppender) {
    test::TempDir dir;
    applog::LogAppender appender;
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.write(recordAt(plat::wallClockNow(), "before"));
    test::ChildProcess logcat({PLIMO_LOGCAT, "-f", (dir / "plimo.mmap2").string()});
    // Waiting for each line keeps the order firm: the follower has seen it before close empties
    // the buffer. Without the wait a line could go by unseen, and the count of three would fail.
    ASSERT_TRUE(logcat.readUntil("][before\n"));
    appender.write(recordAt(plat::wallClockNow(), "while followed"));
    ASSERT_TRUE(logcat.readUntil("][while followed\n"));
    // Closing writes the buffer out to the day's file; the follower goes on
    // with what comes after.
    appender.close();
    ASSERT_TRUE(appender.open(dir.path(), "plimo"));
    appender.write(recordAt(plat::wallClockNow(), "after a write-out"));
    ASSERT_TRUE(logcat.readUntil("][after a write-out\n"));
    appender.close();

    const std::string& output = logcat.output();
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;
    // -f without a file is a wrong call and exits with 2, apart from the 1 given for a missing or
    // damaged file.
    EXPECT_EQ(test::runProcess({PLIMO_LOGCAT, "-f"}).exitCode, 2);
}

TEST(LogAppender, LogcatPrintsABufferFile) {
    test::TempDir dir;
    {
        applog::LogBuffer buffer;
        ASSERT_TRUE(buffer.open(dir / "plimo.mmap2"));
        // The day is stored with the line but isn't part of what logcat prints.
        ASSERT_TRUE(buffer.append(20240102, "kept by a running program\n"));
    }
    const auto result = test::runProcess({PLIMO_LOGCAT, (dir / "plimo.mmap2").string()});
    EXPECT_EQ(result.output, "kept by a running program\n");
    EXPECT_EQ(result.exitCode, 0);
}
