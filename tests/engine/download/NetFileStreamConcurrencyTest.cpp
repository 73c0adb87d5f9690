// Readers that wait for bytes a writer is still writing, and a writer killed
// mid-write whose download resumes from its side file.
#include "engine/download/stream/NetFileStream.h"

#include "engine/download/StreamFiles.h"
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "StreamReaders.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using engine::NetFileStream;
using StreamPtr = engine::StreamAutoPtr<NetFileStream>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one reader thread brings back; the test looks at it after the joins, so it needs no lock.
// `readUpTo` is both the count of bytes read and the offset of the next read, since reading starts
// at 0 and leaves no gap.
struct ReaderResult {
    std::int64_t readUpTo = 0;
    std::int32_t finalState = 0;
    bool bytesMatch = true;
    bool hung = false;
};

// Reads from 0 until the stream is complete or closed; never polls.
ReaderResult ReadWhileWritten(NetFileStream& stream) {
    test::WakeReader observer;
    stream.AddObserver(&observer);
    ReaderResult result;
    test::Bytes buffer(3000);
    const std::int64_t size = stream.GetFileSize();
    bool ended = false;
    while (result.readUpTo < size) {
        // Taken before the read on purpose. If the writer notifies after an empty read but before
        // the wait, the generation has already moved past `seen` and the wait returns at once;
        // sampled after the read, that notice would be missed and the reader could sleep until the
        // timeout.
        const std::uint64_t seen = observer.Generation();
        const std::int32_t count = stream.Read(buffer.data(), 3000, result.readUpTo);
        if (count > 0) {
            // Read may return less than it was asked for, so the buffer is cut to the count to
            // compare just those bytes, and grown back before the next Read, which may fill all
            // 3000.
            buffer.resize(static_cast<std::size_t>(count));
            result.bytesMatch = result.bytesMatch && buffer == test::Pattern(result.readUpTo, count);
            buffer.resize(3000);
            result.readUpTo += count;
            continue;
        }
        if (ended) break;
        // The writer may end between the read and this check: what it wrote
        // before ending is read on one more pass.
        if (stream.GetState() != 0) {
            ended = true;
            continue;
        }
        if (!observer.WaitPast(seen, 10s)) {
            result.hung = true;
            break;
        }
    }
    result.finalState = stream.GetState();
    // The stream holds the address of a local object, which must be taken out before this function
    // returns.
    stream.RemoveObserver(&observer);
    return result;
}

// A writer fills the stream in chunks, notifying after each as the download
// task's job does; three readers follow it. Stopping half-way must wake them.
TEST(NetFileStreamConcurrencyTest, ReadersFollowTheWriterAndWakeWhenItStops) {
    constexpr std::int64_t kSize = 400'000;
    constexpr std::int32_t kChunk = 1000;
    for (const bool stopHalfWay : {false, true}) {
        SCOPED_TRACE(stopHalfWay ? "stopped half-way" : "complete");
        test::TempDir dir;
        auto stream = StreamPtr::Adopt(new NetFileStream((dir / "song.mp3").string(), kSize, false));
        const std::int64_t end = stopHalfWay ? kSize / 2 : kSize;

        // Sized before the threads start, because each thread keeps a reference to its element;
        // growing the vector later would leave those references dangling.
        std::vector<ReaderResult> results(3);
        std::vector<std::thread> readers;
        for (auto& result : results)
            readers.emplace_back([&stream, &result] { result = ReadWhileWritten(*stream.get()); });
        std::thread writer([&stream, end] {
            for (std::int64_t offset = 0; offset < end; offset += kChunk) {
                const test::Bytes bytes = test::Pattern(offset, kChunk);
                std::int32_t error = 0;
                stream->Write(error, offset, bytes.data(), kChunk);
                if (offset % (20 * kChunk) == 0) stream->Flush(error);
                // NotifyDataChanged gives up one reference, so one is added for it first; without
                // this the count would fall with each chunk until the stream was destroyed under
                // its users.
                stream->AddRef();
                stream->NotifyDataChanged();
            }
            if (end < kSize) {
                // The writer stops at 200,000 of 400,000 bytes. The close changes the state, and
                // the notice after it sends sleeping readers back to look; a reader that waits out
                // its 10 seconds reports `hung`.
                stream->Close(107);
                stream->AddRef();
                stream->NotifyDataChanged();
            }
        });
        writer.join();
        for (auto& reader : readers) reader.join();

        for (const ReaderResult& result : results) {
            EXPECT_FALSE(result.hung);
            EXPECT_TRUE(result.bytesMatch);
            EXPECT_EQ(result.readUpTo, end);
            EXPECT_EQ(result.finalState, stopHalfWay ? 2 : 1);
        }
    }
}

// The child writes 10 KiB pieces and flushes every fourth until it is killed;
// each round the parent kills it at a later point, checks that every byte the
// side file vouches for is right, and lets the next child resume from there.
TEST(NetFileStreamConcurrencyTest, AWriterKilledMidWriteResumesFromItsSideFile) {
    constexpr std::int64_t kSize = 6 * 1024 * 1024;
    constexpr std::int32_t kPiece = 10 * 1024;
    test::TempDir dir;
    const fs::path data = dir / "song.mp3";

    std::int64_t resumedFrom = 0;
    for (const std::int64_t killAt : {std::int64_t{1} << 20, std::int64_t{3} << 20, std::int64_t{-1}}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, with no return into the test runner and no destructors
        // run, so it does not tear down its copies of the parent's objects, such as `dir`. Exit
        // code 2 is a short write, 3 a failed flush.
        if (child == 0) {
            auto* stream = new NetFileStream(data.string(), kSize, false);
            std::int32_t error = 0;
            std::int64_t count = 0;
            // Starts where the recorded range ends, so bytes an earlier child wrote but did not
            // get recorded are written again. 6 MiB is not a multiple of 10 KiB: from 0 there are
            // 614 full pieces and a last one of 4096 bytes.
            for (std::int64_t offset = stream->GetAvailable(0); offset < kSize; offset += kPiece) {
                const std::int32_t length = static_cast<std::int32_t>(std::min<std::int64_t>(kPiece, kSize - offset));
                const test::Bytes bytes = test::Pattern(offset, length);
                if (stream->Write(error, offset, bytes.data(), length) != length) ::_exit(2);
                if (++count % 4 == 0) stream->Flush(error);
            }
            stream->Flush(error);
            ::_exit(error == 0 ? 0 : 3);
        }
        int status = 0;
        if (killAt > 0) {
            const bool reached = test::waitUntil(
                [&] {
                    std::error_code ec;
                    const std::uintmax_t length = fs::file_size(data, ec);
                    return (!ec && length >= static_cast<std::uintmax_t>(killAt)) ||
                           ::waitpid(child, &status, WNOHANG) == child;
                },
                30s);
            EXPECT_TRUE(reached);
            ::kill(child, SIGKILL);
            if (::waitpid(child, &status, 0) == child) {
                EXPECT_TRUE(WIFSIGNALED(status)) << "the writer was killed, not finished";
            }
        } else {
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }

        auto stream = StreamPtr::Adopt(new NetFileStream(data.string(), kSize, false));
        const std::int64_t present = stream->GetAvailable(0);
        EXPECT_EQ(stream->GetDownloadedBytes(), present) << "one range from 0";
        EXPECT_GT(present, resumedFrom) << "each round keeps what the one before flushed, and more";
        const test::Bytes bytes = test::ReadAll(data);
        ASSERT_GE(static_cast<std::int64_t>(bytes.size()), present);
        // Stops at `present`: the file may go on past it with pieces written since the last flush.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + present, test::Pattern(0, present).begin()))
            << "the side file vouches only for bytes that are on disk";
        resumedFrom = present;
        if (killAt < 0) {
            EXPECT_EQ(stream->GetState(), 1);
            EXPECT_EQ(bytes, test::Pattern(0, kSize));
        }
    }
}

}  // namespace
