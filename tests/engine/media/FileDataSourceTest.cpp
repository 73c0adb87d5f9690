/*
 * Checks FileDataSource on real files in a temporary folder: opening, short reads, seeks, the size
 * query, closing and the log lines. Each test starts with a new 1000-byte file in which every byte
 * follows from its offset, so reading one byte shows where the source stands. Failed opens are
 * compared with the exact negated errno value, not just with a negative number.
 */
#include "engine/media/source/FileDataSource.h"

#include "StdoutCapture.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <fstream>
#include <vector>

namespace PlimoPlayer {
namespace {

class FileDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "song.bin";
        std::ofstream file(path_, std::ios::binary);
        // The cast keeps the low eight bits, so the pattern repeats every 256 bytes: offset 500
        // holds 244 and offset 501 holds 245.
        for (int i = 0; i < kSize; ++i) file.put(static_cast<char>(i));
    }

    static constexpr int kSize = 1000;
    test::TempDir dir_;
    std::filesystem::path path_;
};

TEST_F(FileDataSourceTest, ReadsTheWholeFileInShortReads) {
    FileDataSource source(path_.c_str());
    ASSERT_EQ(source.open(), 0);
    EXPECT_EQ(source.getType(), DataSource::kFile);
    EXPECT_TRUE(source.isSeekable());
    std::vector<std::uint8_t> all;
    std::uint8_t chunk[300];
    // The reads give 300, 300, 300 and 100 bytes, and the 0 at the end stops the loop. A negative
    // result counts as true and enters the body, where the assertion catches it.
    while (const int count = source.read(chunk, sizeof chunk)) {
        ASSERT_GT(count, 0);
        all.insert(all.end(), chunk, chunk + count);
    }
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kSize));
    for (int i = 0; i < kSize; ++i) ASSERT_EQ(all[i], static_cast<std::uint8_t>(i)) << i;
    EXPECT_EQ(source.close(), 0);
}

TEST_F(FileDataSourceTest, AFifoOrAFolderIsRefusedAtOnce) {
    const auto fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        int error;
    };
    for (const Case& c : {Case{fifo, -EINVAL}, Case{dir_.path(), -EISDIR}}) {
        SCOPED_TRACE(c.path);
        FileDataSource source(c.path.c_str());
        // Opening a FIFO for reading normally waits for a writer, so the open runs on another
        // thread with a time limit.
        auto opened = std::async(std::launch::async, [&] { return source.open(); });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // A writer frees an open that waits for one, so the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // The writer stays open until the waiting open has returned. The future's destructor
            // would also wait for the thread, so leaving without this release could hang.
            opened.wait();
            if (writer >= 0) ::close(writer);
            FAIL() << "open waited";
        }
        EXPECT_EQ(opened.get(), c.error);
    }
}

TEST_F(FileDataSourceTest, SeeksWithinTheSizeAndAnswersTheSizeQuery) {
    FileDataSource source(path_.c_str());
    ASSERT_EQ(source.open(), 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(source.seek(500, SEEK_SET), 500);
    EXPECT_EQ(source.read(&byte, 1), 1);
    EXPECT_EQ(byte, static_cast<std::uint8_t>(500));

    EXPECT_EQ(source.seek(0, DataSource::kSeekSize), kSize);
    EXPECT_EQ(source.read(&byte, 1), 1);  // the size query did not move
    EXPECT_EQ(byte, static_cast<std::uint8_t>(501));

    EXPECT_EQ(source.seek(kSize + 1, SEEK_SET), -1);
    EXPECT_EQ(source.read(&byte, 1), 1);  // nor did the refused seek
    EXPECT_EQ(byte, static_cast<std::uint8_t>(502));

    // Three single-byte reads from offset 500 have left the position at 503, so two back is 501.
    EXPECT_EQ(source.seek(-2, SEEK_CUR), 501);  // other whence values reach the file
    EXPECT_EQ(source.seek(-5, SEEK_SET), -EINVAL);

    // The size itself is a valid target, unlike one past it, and a read there answers 0 for the
    // end.
    EXPECT_EQ(source.seek(kSize, SEEK_SET), kSize);
    EXPECT_EQ(source.read(&byte, 1), 0);
}

TEST_F(FileDataSourceTest, FailedOpenReturnsMinusErrnoAndSaysSo) {
    // Starts capturing before any source exists, so that lines logged from construction on are
    // included.
    const test::StdoutCapture output;
    struct Case {
        std::string path;
        int expected;
    };
    // A web address is treated as a plain file name here and is simply not found. A path that goes
    // on below a regular file gives ENOTDIR instead.
    const Case cases[] = {
        {(dir_ / "missing.mp3").string(), -ENOENT},
        {"", -ENOENT},
        {"https://example.invalid/a.mp3", -ENOENT},
        {(dir_ / "song.bin" / "inside").string(), -ENOTDIR},
    };
    for (const Case& c : cases) {
        FileDataSource source(c.path.c_str());
        EXPECT_EQ(source.open(), c.expected) << c.path;
        std::uint8_t byte;
        EXPECT_EQ(source.read(&byte, 1), -1) << c.path;
    }
    const std::string text = output.text();
    EXPECT_NE(text.find("DEBUG[PlimoPlayer/JNI]:FileDataSource create path:" + cases[0].path + "\n"),
              std::string::npos);
    // ENOENT is 2 on Linux, which gives the -2 in the log.
    EXPECT_NE(text.find("DEBUG[PlimoPlayer/JNI]:FileDataSource open _fd:-1\n"
                        "DEBUG[PlimoPlayer/JNI]:FileDataSource open _fd:-1 error:-2\n"),
              std::string::npos);
}

TEST_F(FileDataSourceTest, ClosesOnlyWhatItOpened) {
    // Descriptors are reused lowest first: a stray close of a borrowed
    // number would close this probe.
    const int probe = ::dup(STDERR_FILENO);
    ASSERT_GE(probe, 0);
    // The test may be run with standard input closed, so its state is compared with this one
    // instead of being taken as open.
    const bool stdinOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
    {
        FileDataSource neverOpened(path_.c_str());
        EXPECT_EQ(neverOpened.close(), 0);
    }
    {
        FileDataSource opened(path_.c_str());
        ASSERT_EQ(opened.open(), 0);
        EXPECT_EQ(opened.close(), 0);
        // The descriptor's number is free again by now and could belong to someone else, so a
        // second close must do nothing and still answer 0.
        EXPECT_EQ(opened.close(), 0);
    }
    EXPECT_NE(::fcntl(probe, F_GETFD), -1);
    EXPECT_EQ(::fcntl(STDIN_FILENO, F_GETFD) != -1, stdinOpen);
    ::close(probe);
}

TEST_F(FileDataSourceTest, NullPathIsAnEmptyUrl) {
    FileDataSource source(nullptr);
    EXPECT_STREQ(source.getUrl(), "");
    // The empty path goes through the normal open and fails as a missing file would.
    EXPECT_EQ(source.open(), -ENOENT);
}

}  // namespace
}  // namespace PlimoPlayer
