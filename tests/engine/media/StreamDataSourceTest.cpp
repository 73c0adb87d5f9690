// The stream source over a real cache stream of the download engine, filled
// by the test or by a writer thread, seen through the player's interface.
#include "engine/media/source/StreamDataSource.h"

#include "CacheStream.h"
#include "OutputFixture.h"
#include "StdoutCapture.h"
#include "engine/download/StreamFiles.h"
#include "engine/media/controller/PlayController.h"
#include "engine/media/source/DataSourceFactory.h"
#include "support/Files.h"
#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <span>
#include <thread>

namespace PlimoPlayer {
namespace {

using namespace std::chrono_literals;
using test::CacheStream;

// Hands the raw result of `read` back through `count`, so a caller can tell an error (-1) from an
// end or an empty answer (0), while the returned bytes are cut to what was read and are empty in
// both cases.
test::Bytes ReadBytes(DataSource& source, int length, int* count) {
    test::Bytes buffer(static_cast<std::size_t>(std::max(length, 0)));
    *count = source.read(buffer.data(), length);
    buffer.resize(static_cast<std::size_t>(std::max(*count, 0)));
    return buffer;
}

class StreamDataSourceTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kSize = 200'000;
    // Declared before `stream_`, whose initializer builds its path from it; the directory is
    // therefore also destroyed after the stream.
    test::TempDir dir_;
    CacheStream stream_{dir_ / "song.mp3", kSize};
};

// One read of 4096 bytes is fed in two pieces: the first is too short and must lead to a second
// request, the second covers the rest and must end the wait.
TEST_F(StreamDataSourceTest, AReadAsksForWhatIsMissingAndWakesWhenItArrives) {
    StreamDataSource source(stream_.player());
    ASSERT_EQ(source.open(), 0);
    // The read blocks until its bytes are there, so it runs on its own thread while this one plays
    // the part of the download.
    auto first = std::async(std::launch::async, [&] {
        int count = 0;
        const test::Bytes bytes = ReadBytes(source, 4096, &count);
        return std::make_pair(count, bytes);
    });
    ASSERT_TRUE(stream_.waitForRequest({0, -1})) << "nothing at the offset: fetch from it";
    stream_.put(0, 1000);
    ASSERT_TRUE(stream_.waitForRequest({1000, -1})) << "part of it: fetch from where it is short";
    // Bytes 0 to 5999 are now present, more than the 4096 the read wants, so it can return in full
    // without a third range being asked for.
    stream_.put(1000, 5000);
    const auto [count, bytes] = first.get();
    EXPECT_EQ(count, 4096);
    EXPECT_EQ(bytes, test::Pattern(0, 4096));
    // A wait that outlasts its second asks again for the same range, so a
    // slow machine may see a request twice; only these two ranges are asked.
    const auto asked = stream_.requests();
    for (const auto& request : asked) {
        EXPECT_TRUE(request == CacheStream::Request(0, -1) || request == CacheStream::Request(1000, -1))
            << request.first << "+" << request.second;
    }

    // The read goes on at 4096, and 4096 + 1904 = 6000 is exactly the end of what was put. One
    // byte more would be missing and would make the source ask again.
    int next = 0;
    EXPECT_EQ(ReadBytes(source, 1904, &next), test::Pattern(4096, 1904));
    EXPECT_EQ(stream_.requests().size(), asked.size()) << "what is there is read without asking";
}

// Reads that return at once without asking for anything.
TEST(StreamDataSourceShortReads, ReturnWhatIsThereWhenNoMoreWillCome) {
    // `size` is the full length of the stream, `present` the ranges already downloaded, and
    // `closeReason` 0 leaves the download open. `expected` is the return value of a single `read`
    // of `want` bytes at `seekTo`.
    struct Case {
        const char* name;
        std::int64_t size;
        std::vector<engine::ByteRange> present;
        std::int32_t closeReason;
        std::int64_t seekTo;
        int want;
        int expected;
    };
    // The trailer cases read the last 128 bytes, as 10000 - 128 = 9872, and get 0 or 100 bytes at
    // once although the download is still open. After a close, bytes that are present are still
    // handed out; only an offset with nothing behind it gives -1. At the very end of the stream
    // the answer is 0, not an error.
    const Case cases[] = {
        {"id3v1 trailer, nothing there yet", 10000, {}, 0, 9872, 128, 0},
        {"id3v1 trailer, partly there", 10000, {{9872, 100}}, 0, 9872, 128, 100},
        {"complete download shorter than asked", 1000, {{0, 1000}}, 0, 0, 32768, 1000},
        {"stopped download: the part that is there", 10000, {{0, 1000}}, 107, 0, 4096, 1000},
        {"stopped download, nothing at the offset", 10000, {{0, 1000}}, 107, 1000, 4096, -1},
        {"failed download, nothing at the offset", 10000, {}, 105, 0, 4096, -1},
        {"at the end", 10000, {{0, 500}}, 0, 10000, 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        CacheStream stream(dir / "song.mp3", c.size);
        for (const auto& range : c.present) stream.put(range.offset, range.length);
        if (c.closeReason != 0) stream.file().Close(c.closeReason);
        StreamDataSource source(stream.player());
        ASSERT_EQ(source.open(), 0);
        ASSERT_EQ(source.seek(c.seekTo, SEEK_SET), c.seekTo);
        int count = 0;
        const test::Bytes bytes = ReadBytes(source, c.want, &count);
        EXPECT_EQ(count, c.expected);
        // With a count of -1 both sides are empty, so an error must not come with bytes.
        EXPECT_EQ(bytes, test::Pattern(c.seekTo, std::max(count, 0)));
        EXPECT_TRUE(stream.requests().empty());
    }
}

// A stream that reports a negative valid count, which a cache stream never
// does; only the interface's promise is tested here.
class BrokenStream final : public NetStreamObject {
public:
    std::uint32_t AddRef() override { return ++refs; }
    // Only counts down and deletes nothing, because the object lives on the test's stack.
    std::uint32_t Release() override { return --refs; }
    int GetStatus() override { return 0; }
    std::int64_t GetValidLength(std::int64_t) override { return -1; }
    int Read(void*, int, std::int64_t) override { return 0; }
    std::int64_t GetSize() override { return 1000; }
    void Request(std::int64_t, int) override {}
    void AddObserver(NetStreamObserver*) override {}
    void RemoveObserver(NetStreamObserver*) override {}
    bool IsOnline() override { return true; }
    int GetErrorCode() override { return 0; }
    // Starts at 1 for the test's own reference, so a source that holds the stream brings it to 2.
    std::uint32_t refs = 1;
};

// The inner block ends the source's life before the count is looked at again. The second half
// gives a source no stream at all: opening it succeeds and the queries answer 0, but a read is an
// error.
TEST(StreamDataSourceErrors, ANegativeValidCountAndAMissingStream) {
    BrokenStream broken;
    {
        StreamDataSource source(&broken);
        EXPECT_EQ(broken.refs, 2u);
        std::uint8_t byte = 0;
        EXPECT_EQ(source.read(&byte, 1), -1);
    }
    EXPECT_EQ(broken.refs, 1u) << "the source let its reference go";

    StreamDataSource none(nullptr);
    std::uint8_t byte = 0;
    EXPECT_EQ(none.open(), 0);
    EXPECT_EQ(none.read(&byte, 1), -1);
    EXPECT_EQ(none.seek(0, DataSource::kSeekSize), 0);
    EXPECT_EQ(none.getValidLength(0), 0);
    EXPECT_EQ(none.getErrorCode(), 0);
    EXPECT_EQ(none.getStreamStatus(), 0);
}

// Both ways to end a wait make `read` return 0 rather than -1. They differ in what follows: an
// interruption can be taken back, after which reads wait again, while a stop still holds for the
// next read.
TEST_F(StreamDataSourceTest, StopAndInterruptEndAWaitingRead) {
    StreamDataSource source(stream_.player());
    ASSERT_EQ(source.open(), 0);
    std::uint8_t buffer[64];

    // Set before the read starts: the stream is empty, so without the flag this call would block
    // the test's own thread.
    EXPECT_EQ(source.setInterrupted(true), 0);
    EXPECT_EQ(source.read(buffer, 64), 0) << "interrupted: at once";
    EXPECT_EQ(source.getState(), 2);
    source.setInterrupted(false);
    EXPECT_EQ(source.getState(), 0);

    // The reads on other threads share `buffer`; calling `get()` on each future before the next
    // read starts keeps two of them from using it at once.
    auto interrupted = std::async(std::launch::async, [&] { return source.read(buffer, 64); });
    ASSERT_TRUE(stream_.waitForRequest({0, -1}));
    source.setInterrupted(true);
    EXPECT_EQ(interrupted.get(), 0);
    source.setInterrupted(false);

    // A slow machine may see the first read ask twice: the second read is
    // waiting once it has asked too.
    const std::size_t askedBefore = stream_.requests().size();
    auto stopped = std::async(std::launch::async, [&] { return source.read(buffer, 64); });
    ASSERT_TRUE(test::waitUntil([&] { return stream_.requests().size() > askedBefore; }));
    source.stop();
    EXPECT_EQ(stopped.get(), 0);
    // No interruption is set here and the stream is still empty, so this returns only because the
    // stop outlasts the read it ended.
    EXPECT_EQ(source.read(buffer, 64), 0);
    EXPECT_EQ(source.getState(), 2) << "a stopped source is one its owner ended";
}

TEST_F(StreamDataSourceTest, SeekQueriesAndTheAdaptedNames) {
    stream_.put(0, 3000);
    StreamDataSource source(stream_.player());
    ASSERT_EQ(source.open(), 0);
    // The size itself is a valid target, one past it and negative offsets are not. 5000 lies
    // beyond the 3000 bytes present but is accepted, since a seek is checked against the size and
    // not against what has arrived. The last pair leaves the position at 0 for the calls below.
    const std::pair<std::int64_t, std::int64_t> seeks[] = {
        {kSize, kSize}, {kSize + 1, -1}, {-1, -1}, {5000, 5000}, {0, 0}};
    for (const auto& [offset, result] : seeks) EXPECT_EQ(source.seek(offset, SEEK_SET), result) << offset;
    // The size query ignores its offset: 123 has no effect on the answer.
    EXPECT_EQ(source.seek(123, DataSource::kSeekSize), kSize);
    // From position 0 a relative seek by 10 answers 0, not 10.
    EXPECT_EQ(source.seek(10, SEEK_CUR), 0);
    EXPECT_TRUE(stream_.requests().empty()) << "a seek asks for nothing";

    // Valid bytes are counted from the given offset to the end of the range present: 3000 - 1000 =
    // 2000, and none from 3000 on.
    EXPECT_EQ(source.getValidLength(1000), 2000);
    EXPECT_EQ(source.getValidLength(3000), 0);
    EXPECT_EQ(source.getType(), DataSource::kStream);
    EXPECT_TRUE(source.isSeekable());
    EXPECT_EQ(source.getStreamStatus(), 0);
    EXPECT_EQ(source.getErrorCode(), 0);
    EXPECT_TRUE(stream_.player()->IsOnline());

    // The close reason shows up in three forms. 107 gives stream status 2, state 2 and error code
    // 7; 105 gives status -1, state 0 and error code 5. In both, the error code is the reason less
    // 100. The file is reopened in between so that one stream can go through both.
    stream_.file().Close(107);
    EXPECT_EQ(source.getStreamStatus(), 2);
    EXPECT_EQ(source.getState(), 2);
    EXPECT_EQ(source.getErrorCode(), 7);
    stream_.file().Reopen();
    stream_.file().Close(105);
    EXPECT_EQ(source.getStreamStatus(), -1);
    EXPECT_EQ(source.getState(), 0);
    EXPECT_EQ(source.getErrorCode(), 5);
}

// Each block has its own stream and source, under its own file name in the shared directory. In
// the first three, `open` runs on another thread because a size of 0 on a stream still loading
// makes it wait. That thread may start before or after the event meant to end the wait, and the
// expected result is the same either way.
TEST(StreamDataSourceOpen, WaitsForTheSizeUntilItIsKnownFailsOrIsStopped) {
    test::TempDir dir;
    test::StdoutCapture output;
    {
        CacheStream unknown(dir / "a.mp3", 0);
        StreamDataSource source(unknown.player());
        auto open = std::async(std::launch::async, [&] { return source.open(); });
        // The size is set before the notification, so that an `open` woken by it finds the new
        // value.
        unknown.file().SetFileSize(5000);
        unknown.notify();
        EXPECT_EQ(open.get(), 0);
    }
    {
        CacheStream failing(dir / "b.mp3", 0);
        StreamDataSource source(failing.player());
        auto open = std::async(std::launch::async, [&] { return source.open(); });
        failing.file().Close(107);
        failing.notify();
        // The same close reason gives stream status 2 in the seek test above; here `open` returns
        // that value and prints it as the code.
        EXPECT_EQ(open.get(), 2);
        EXPECT_TRUE(output.waitFor("DEBUG[PlimoPlayer/JNI]:stream error, code 2\n"));
    }
    {
        CacheStream waiting(dir / "c.mp3", 0);
        StreamDataSource source(waiting.player());
        auto open = std::async(std::launch::async, [&] { return source.open(); });
        source.stop();
        // A stop before the size is known makes `open` fail with -1, unlike a waiting read, which
        // a stop ends with 0.
        EXPECT_EQ(open.get(), -1);
        EXPECT_TRUE(output.waitFor("DEBUG[PlimoPlayer/JNI]:user stop!"));
    }
    {
        CacheStream missing(dir / "missing.mp3", 0, true);
        EXPECT_FALSE(missing.player()->IsOnline());
        StreamDataSource source(missing.player());
        EXPECT_EQ(source.open(), -1) << "a local file that cannot be opened";
        EXPECT_EQ(source.getErrorCode(), 19);
    }
    {
        // The file has to exist before the stream is made on it. Here 0 is the real size and not
        // an unknown one, so `open` succeeds at once where the first block had to wait.
        test::WriteAll(dir / "empty.mp3", {});
        CacheStream empty(dir / "empty.mp3", 0, true);
        StreamDataSource source(empty.player());
        EXPECT_EQ(source.open(), 0) << "complete and empty: nothing to wait for";
        std::uint8_t byte = 0;
        EXPECT_EQ(source.read(&byte, 1), 0);
    }
}

// A writer thread fills the stream in small pieces while the player reads
// it to the end; the bytes must come out whole and in order.
TEST_F(StreamDataSourceTest, PlaysTheWholeStreamWhileAWriterFillsIt) {
    DataSourcePtr source = createStreamDataSource(stream_.player());
    ASSERT_EQ(source->getType(), DataSource::kStream);
    std::thread writer([&] {
        // 200000 bytes in steps of 7000 make 29 pieces. The last starts at 196000 and is cut to
        // 4000, so that nothing is put past the end.
        for (std::int64_t offset = 0; offset < kSize; offset += 7000) {
            stream_.put(offset, std::min<std::int64_t>(7000, kSize - offset));
            std::this_thread::yield();
        }
    });
    ASSERT_EQ(source->open(), 0);
    test::Bytes all;
    std::uint8_t buffer[4096];
    while (true) {
        // A read may return less than the buffer holds, as the last one must: 48 full buffers are
        // 196608 bytes, which leaves 3392. Only 0 means the end.
        const int count = source->read(buffer, sizeof buffer);
        ASSERT_GE(count, 0);
        if (count == 0) break;
        all.insert(all.end(), buffer, buffer + count);
    }
    writer.join();
    EXPECT_EQ(all, test::Pattern(0, kSize));
    source.reset();
    // `AddRef` serves as a probe: it returns the count with its own reference included, so 3 means
    // two holders besides it. The `Release` below takes the probe back.
    EXPECT_EQ(stream_.file().AddRef(), 3u) << "the source let go of the stream; the adapter and the test hold it";
    stream_.file().Release();
}

// The whole file is put before the player sees the stream, so the failure comes from the content
// and not from missing data. The error has to arrive among the reports that carry the song's id,
// and the plain status list must hold no error message.
TEST(StreamPlaybackTest, AStreamNoDemuxerTakesIsReportedWithTheSongHashOnly) {
    test::TempDir dir;
    const auto noise = test::readFileBytes(test::generatedMedia("noise.bin"));
    CacheStream stream(dir / "noise.bin", static_cast<std::int64_t>(noise.size()));
    stream.put(0, noise);
    test::RecordingListener listener;
    PlayController controller;
    controller.setListener(&listener);
    controller.setDataSource(createStreamDataSource(stream.player()), AudioTypeInfo_{}, 0, 0, "noise-hash");
    ASSERT_TRUE(test::waitUntil([&] { return !listener.withId().empty(); }));
    EXPECT_EQ(listener.withId()[0], Report::of(ErrorReport::Output, 0));
    EXPECT_EQ(listener.ids()[0], "noise-hash");
    EXPECT_EQ(controller.getStatus(), EngineState::Failed);
    for (const auto& report : listener.status()) EXPECT_NE(report.msg, static_cast<std::int32_t>(ReportMessage::Error));
}

// A song that arrives more slowly than it plays: playback waits for data
// and goes on, and what is played is the song, in order and whole.
TEST(StreamPlaybackTest, ASongPlaysFromAStreamFilledSlowerThanItPlays) {
    test::TempDir dir;
    const auto song = test::readFileBytes(test::generatedMedia("noise.flac"));
    ASSERT_FALSE(song.empty());
    CacheStream stream(dir / "song.flac", static_cast<std::int64_t>(song.size()));
    const auto wav = dir / "played.wav";
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
    // Lives outside the block below, so that it outlasts the controller that reports to it.
    test::RecordingListener listener;
    // Whether `report` came after playback started.
    const auto sincePlaying = [&](const Report& report) {
        // Looks for the first change to playing and searches from there on, so buffering before
        // playback began does not count.
        const auto status = listener.status();
        const auto playing = std::find(status.begin(), status.end(), stateChanged(EngineState::Playing));
        return playing != status.end() && std::find(playing, status.end(), report) != status.end();
    };
    {
        // The block destroys the controller before the WAV file it plays into is read.
        PlayController controller;
        controller.setListener(&listener);
        AudioTypeInfo_ info;
        info.startBufferMs = 200;  // small buffers, so that playback starts before the song is there
        info.maxBufferMs = 400;
        ASSERT_EQ(controller.setDataSource(createStreamDataSource(stream.player()), info, 0, 0, "song-hash"), 0);
        controller.prepareAsync();
        controller.start();
        // The 2 s song (noise, so that it is big enough to arrive in many
        // reads) comes over 3 s; its last part only once playback has run
        // dry, however slow the machine.
        constexpr std::size_t kChunks = 20;
        // The first 14 of the 20 pieces go out 150 ms apart, about 2.1 s in all; the last 6 are
        // held until the player has reported that it ran dry.
        constexpr std::size_t kHeldChunks = 6;
        std::thread writer([&] {
            // Rounded up, so that there are never more than 20 pieces: 1001 bytes give 51 per
            // piece and a last one of 32, where rounding down to 50 would need a 21st.
            const std::size_t chunk = (song.size() + kChunks - 1) / kChunks;
            for (std::size_t offset = 0; offset < song.size(); offset += chunk) {
                // The offset moves in whole pieces, so it meets this value exactly at the
                // fifteenth. If playback ran dry earlier, the condition already holds and the
                // writer goes straight on.
                if (offset == (kChunks - kHeldChunks) * chunk)
                    test::waitUntil([&] { return sincePlaying(Report::of(StateReport::BufferingBegan)); });
                stream.put(static_cast<std::int64_t>(offset),
                           std::span(song).subspan(offset, std::min(chunk, song.size() - offset)));
                std::this_thread::sleep_for(150ms);
            }
        });
        // The result is kept and asserted only after the join: a failed assertion leaves the
        // function, and destroying a thread that is still joinable ends the process.
        const bool ended = listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(20));
        writer.join();
        ASSERT_TRUE(ended);
    }
    EXPECT_TRUE(sincePlaying(Report::of(StateReport::BufferingBegan))) << "playback waited for data";
    EXPECT_TRUE(sincePlaying(Report::of(StateReport::BufferingEnded))) << "and went on when it came";

    // The player fades in at the start and after every wait, so samples may
    // be quieter than the song's, never louder nor of the other sign; noise
    // out of place would break that.
    const std::vector<std::int16_t> expected =
        test::samplesOf(test::decodeWithFfmpeg(test::generatedMedia("noise.flac"), {}, {"-ac", "2", "-ar", "44100"}));
    const std::vector<std::int16_t> played = test::withoutSilence(test::wavData(wav));
    // The count is of single samples, so 128 allows a difference of 64 stereo frames.
    ASSERT_NEAR(static_cast<double>(played.size()), static_cast<double>(expected.size()), 128);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < std::min(played.size(), expected.size()); ++i) {
        // One step of rounding is allowed: against an expected -100, a played -101 or -40 passes,
        // while -102 is too loud and 40 has the wrong sign.
        const bool quieter = std::abs(played[i]) <= std::abs(expected[i]) + 1;
        const bool sameSign = played[i] == 0 || (played[i] > 0) == (expected[i] > 0);
        wrong += !(quieter && sameSign);
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace PlimoPlayer
