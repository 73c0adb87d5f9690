// The checksum verifier over real files read through a reader wrapper,
// checked against md5sum and the RFC 1321 suite, and over reads that fail.
#include "engine/download/ChecksumVerifier.h"

#include "engine/download/StreamFiles.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/NetStreamInShared.h"
#include "engine/download/stream/RefForShared.h"
#include "engine/net/common/Log.h"
#include "support/Process.h"
#include "support/RecordedCalls.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::ChecksumVerifier;
using engine::NetFileStream;
using BaseStreamPtr = engine::StreamAutoPtr<engine::NetStreamBase>;
namespace fs = std::filesystem;

// The cases below count on 64 KiB, which makes 1 << 20 bytes exactly 16 pieces.
constexpr std::int64_t kPiece = ChecksumVerifier::kPieceSize;

// Collects the engine's log lines for the length of a test.
class LogCapture {
public:
    LogCapture() {
        common::SetLogCallback([this](std::string_view message, std::string_view tag, std::uint8_t level) {
            // A line with an empty tag and level 0 is kept as it is. Any other gets a suffix, so
            // the exact comparisons below also check tag and level.
            lines_.add(std::string(message) + (tag.empty() && level == 0 ? "" : " [tagged]"));
            return 0;
        });
    }
    // The callback holds a pointer to this object, so it has to go before lines_ does.
    ~LogCapture() { common::SetLogCallback({}); }
    std::vector<std::string> Lines() { return lines_.snapshot(); }

private:
    test::RecordedCalls<std::string> lines_;
};

// The file as a task's verifier reads it: a read-only stream behind a
// reader wrapper.
BaseStreamPtr ReaderOver(const fs::path& path, std::int64_t size = 0, bool readOnly = true) {
    // The new stream starts with one reference and the holder takes its own. Releasing the first
    // leaves the holder as the owner, so the stream lives as long as a wrapper shares the holder.
    auto* file = new NetFileStream(path.string(), size, readOnly);
    auto holder = std::make_shared<engine::stream_helper::RefForShared>(file);
    file->Release();
    return BaseStreamPtr::Adopt(new engine::stream_helper::NetStreamInShared(holder));
}

std::string Md5sum(const fs::path& path) {
    const test::ProcessResult result = test::runProcess({"md5sum", path.string()});
    EXPECT_EQ(result.exitCode, 0);
    // md5sum prints the 32 hex digits first and the path after them.
    return result.output.substr(0, 32);
}

test::Bytes RandomBytes(std::int64_t size) {
    // Seeding with the size gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 engine(static_cast<unsigned>(size));
    test::Bytes bytes(static_cast<std::size_t>(size));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    return bytes;
}

// Steps as the task does: while more is waiting, then finally.
void HashToTheEnd(ChecksumVerifier& verifier) {
    // Takes whole pieces until none is waiting. The tail below a piece stays for the final loop
    // that follows.
    while (verifier.Step(false)) {
    }
    while (verifier.Step(true)) {
    }
}

std::string Upper(std::string text) {
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

TEST(ChecksumVerifierTest, MatchesMd5sumAcrossPieceBoundaries) {
    test::TempDir dir;
    // Covers the empty file, a single byte, one byte either side of a piece, and 16 pieces with a
    // tail of 3 bytes.
    for (const std::int64_t size :
         {std::int64_t{0}, std::int64_t{1}, kPiece - 1, kPiece, kPiece + 1, std::int64_t{(1 << 20) + 3}}) {
        SCOPED_TRACE(size);
        const fs::path path = dir / ("file" + std::to_string(size));
        test::WriteAll(path, RandomBytes(size));
        const std::string expected = Md5sum(path);

        ChecksumVerifier verifier(ReaderOver(path), expected);
        HashToTheEnd(verifier);
        EXPECT_EQ(verifier.Position(), size);
        // Starts only now, so the list below holds just the line that Result writes.
        LogCapture log;
        EXPECT_EQ(verifier.Result(), 1);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"calhash:" + expected + " check sum:success"});

        ChecksumVerifier upper(ReaderOver(path), Upper(expected));
        HashToTheEnd(upper);
        EXPECT_EQ(upper.Result(), 1) << "the expected hash compares without case";
        EXPECT_EQ(upper.Result(), 1) << "and the result can be asked again";
    }
}

TEST(ChecksumVerifierTest, Rfc1321Suite) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    test::TempDir dir;
    for (const auto& [text, digest] : suite) {
        SCOPED_TRACE(text);
        const fs::path path = dir / "text";
        test::WriteAll(path, test::Bytes(text.begin(), text.end()));
        ChecksumVerifier verifier(ReaderOver(path), digest);
        HashToTheEnd(verifier);
        EXPECT_EQ(verifier.Result(), 1);
        ChecksumVerifier wrong(ReaderOver(path), "00000000000000000000000000000000");
        HashToTheEnd(wrong);
        LogCapture log;
        EXPECT_EQ(wrong.Result(), 0);
        // The line shows the digest that was calculated, not the expected one, so a failed check
        // still tells what the file holds.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"calhash:" + digest + " check sum:failed"});
    }
}

// A download in progress: the verifier hashes whole pieces as they arrive,
// at most three per step, and the tail only when told the download is done.
TEST(ChecksumVerifierTest, StepsHashWholePiecesAsTheyArrive) {
    test::TempDir dir;
    const fs::path path = dir / "song.mp3";
    // Sixteen pieces and a tail of 100 bytes, which only a final step may take.
    constexpr std::int64_t kSize = (1 << 20) + 100;
    const test::Bytes bytes = RandomBytes(kSize);
    auto* file = new NetFileStream(path.string(), kSize, false);
    auto holder = std::make_shared<engine::stream_helper::RefForShared>(file);
    file->Release();
    // Appends from the end of what is there up to the given size. Cases that repeat a size write
    // nothing, so their steps work only on what was left over.
    const auto arrive = [&](std::int64_t upTo) {
        std::int32_t error = 0;
        const std::int64_t from = file->GetAvailable(0);
        file->Write(error, from, bytes.data() + from, static_cast<std::int32_t>(upTo - from));
    };
    ChecksumVerifier verifier(BaseStreamPtr::Adopt(new engine::stream_helper::NetStreamInShared(holder)), "");

    struct Case {
        std::int64_t arrived;
        bool final;
        bool more;
        std::int64_t position;
    };
    // With 1 << 20 bytes there and one piece done, 15 are waiting. At three per step the position
    // runs 4, 7, 10, 13, 16, and the step that reaches 16 is the first to report nothing more.
    const Case cases[] = {
        {100 * 1024, false, false, kPiece},  // one piece; 36 KiB wait
        {100 * 1024, false, false, kPiece},  // nothing new
        {1 << 20, false, true, 4 * kPiece},  // three pieces, more waiting
        {1 << 20, false, true, 7 * kPiece},   {1 << 20, false, true, 10 * kPiece}, {1 << 20, false, true, 13 * kPiece},
        {1 << 20, false, false, 16 * kPiece}, {kSize, false, false, 16 * kPiece},  // 100 bytes: below a piece
        {kSize, true, false, kSize},                                               // final takes the tail
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        arrive(c.arrived);
        const std::int64_t before = verifier.Position();
        // Has to be asked before the step; afterwards its answer would be about the next one.
        const bool waiting = verifier.Waiting(c.final);
        EXPECT_EQ(verifier.Step(c.final), c.more);
        EXPECT_EQ(waiting, verifier.Position() != before) << "waiting says whether a step hashes";
        EXPECT_EQ(verifier.Position(), c.position);
    }
    // All the content is hashed, but an empty expected hash cannot match, so the result is a plain
    // mismatch and not one of the negative codes.
    EXPECT_EQ(verifier.Result(), 0) << "no expected hash";

    // One step takes at most three of the 16 pieces, so the result is -3: the content is not
    // hashed to its end.
    ChecksumVerifier partial(ReaderOver(path), "");
    partial.Step(false);
    LogCapture log;
    EXPECT_EQ(partial.Result(), -3);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"get check sum result error: not calculate all file content"});

    // Without a stream a step does nothing, and the result tells this apart from unfinished work
    // with -2.
    partial.Reset({});
    EXPECT_FALSE(partial.Step(true));
    EXPECT_EQ(partial.Result(), -2);
    partial.Reset(ReaderOver(path));
    HashToTheEnd(partial);
    EXPECT_EQ(partial.Position(), kSize) << "a reset starts over";
}

// Steps come from pool workers while the file still grows and the task may
// start the verifier over: the digest stays that of the bytes in order.
TEST(ChecksumVerifierTest, StepsFromSeveralThreadsHashInOrder) {
    test::TempDir dir;
    const fs::path path = dir / "song.mp3";
    constexpr std::int64_t kSize = 4 * (1 << 20) + 333;
    const test::Bytes bytes = RandomBytes(kSize);
    auto* file = new NetFileStream(path.string(), kSize, false);
    auto holder = std::make_shared<engine::stream_helper::RefForShared>(file);
    file->Release();
    // Each call makes a new wrapper over the same holder, so a reset gets its own reader while the
    // file below stays the same.
    const auto reader = [&] { return BaseStreamPtr::Adopt(new engine::stream_helper::NetStreamInShared(holder)); };
    const fs::path copy = dir / "copy";
    test::WriteAll(copy, bytes);
    // The expected digest comes from a complete copy, because the song file is still growing while
    // the steps run.
    ChecksumVerifier verifier(reader(), Md5sum(copy));

    std::atomic<bool> written{false};
    std::thread writer([&] {
        // A block does not divide a piece (65536 / 10240 = 6.4), so pieces end inside blocks and a
        // step may meet a piece that is only partly there.
        constexpr std::int64_t kBlock = 10240;
        for (std::int64_t at = 0; at < kSize; at += kBlock) {
            std::int32_t error = 0;
            file->Write(error, at, bytes.data() + at, static_cast<std::int32_t>(std::min(kBlock, kSize - at)));
        }
        // Set after the last block. The steppers may then stop with pieces still waiting, which
        // HashToTheEnd picks up once they have been joined.
        written = true;
    });
    std::vector<std::thread> steppers;
    for (int i = 0; i < 3; ++i) {
        steppers.emplace_back([&] {
            while (!written) verifier.Step(false);
        });
    }
    // Runs while the steppers may be inside Step, so the position and the digest have to start
    // over together; otherwise the final hash would miss or repeat bytes.
    verifier.Reset(reader());  // a reopen in the middle starts over from the front
    writer.join();
    for (auto& stepper : steppers) stepper.join();
    HashToTheEnd(verifier);
    EXPECT_EQ(verifier.Position(), kSize);
    EXPECT_EQ(verifier.Result(), 1);
}

// A stream whose data file lost its bytes: the side file still vouches for
// them, every read fails.
TEST(ChecksumVerifierTest, ASecondFailedReadStopsTheVerifier) {
    test::TempDir dir;
    const fs::path path = dir / "song.mp3";
    const test::Bytes bytes = RandomBytes(3 * kPiece);
    {
        // This first stream is written, flushed and let go inside the block, so the one opened
        // below learns what is there from the disk.
        auto* file = new NetFileStream(path.string(), 3 * kPiece, false);
        std::int32_t error = 0;
        file->Write(error, 0, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        file->Flush(error);
        file->Release();
    }
    BaseStreamPtr failing = ReaderOver(path, 3 * kPiece, false);
    // Cut only after the stream was opened. It still counts three pieces as there, but the data
    // file now ends after 10 bytes.
    fs::resize_file(path, 10);

    ChecksumVerifier verifier(failing, Md5sum(path));
    LogCapture log;
    // A step that failed once returns true although it hashed nothing, so the caller tries again.
    // The second failure uses up the tolerance, and the third step no longer reads: the log below
    // has two read errors, not three.
    EXPECT_TRUE(verifier.Step(false)) << "the first failure is tolerated";
    EXPECT_TRUE(verifier.Step(false));
    EXPECT_FALSE(verifier.Step(true)) << "after the second it stops";
    EXPECT_EQ(verifier.Position(), 0);
    EXPECT_EQ(verifier.Result(), -1);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"calculate md5 error once", "calculate md5 error once",
                                                     "get check sum result error: tolerant limit"}));

    const fs::path good = dir / "good";
    test::WriteAll(good, bytes);
    verifier.Reset(ReaderOver(good));
    // The new file is whole, yet the step refuses it. Starting over does not win back the
    // tolerance, so another try needs a new verifier.
    EXPECT_FALSE(verifier.Step(true)) << "a reset keeps the error count";
    EXPECT_EQ(verifier.Result(), -1);
}

}  // namespace
