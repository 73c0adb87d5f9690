/*
 * Shows how much of a log survives damage. A run of a few hundred lines is written through the
 * appender, and the bounds of its blocks are read from the headers here, apart from the decoder,
 * so that the decoder's results can be checked against them. Cutting the file or flipping a byte
 * must cost the text of the hit block and nothing before it. The last test runs logcat on a whole
 * folder that holds day files, a buffer and things that are neither.
 */
#include "foundation/log/LogAppender.h"
#include "foundation/log/LogBlock.h"
#include "foundation/log/LogBuffer.h"
#include "foundation/log/LogFiles.h"
#include "foundation/log/LogTime.h"
#include "platform/files/AtomicFile.h"
#include "platform/runloop/Clock.h"

#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// begin and end are byte offsets in the file, end excluded; textLength is the size after decoding,
// so the sum over the blocks before one gives where its text starts.
struct BlockSpan {
    std::size_t begin;
    std::size_t end;
    std::size_t textLength;
};

// Reads the low byte first: 01 02 00 00 gives 1 + 2 * 256 = 513. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended into the higher bits. The caller must see to it that
// four bytes are there.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The blocks of an intact file, from their headers alone.
std::vector<BlockSpan> blocksOf(const std::string& file) {
    std::vector<BlockSpan> blocks;
    // A header takes 16 bytes, with the text length at 4 and the body's length at 8. A body of 100
    // bytes at offset 0 puts the next block at 116, so one wrong length would throw off the blocks
    // after it.
    for (std::size_t at = 0; at + 16 <= file.size();) {
        const std::size_t end = at + 16 + u32At(file, at + 8);
        blocks.push_back({at, end, u32At(file, at + 4)});
        at = end;
    }
    return blocks;
}

// One run of the program's size: a few hundred lines of a day, written out
// at close.
struct DayFile {
    std::string bytes;
    std::string text;
    std::vector<BlockSpan> blocks;
};

DayFile writeRun(const fs::path& folder, int lines) {
    // The clock isn't advanced during the run, so the records and the file name worked out after
    // close belong to the same day.
    const test::ManualClockScope clock;
    applog::LogAppender appender;
    EXPECT_TRUE(appender.open(folder, "plimo"));
    for (int i = 0; i < lines; ++i) {
        const std::string message = "Info:line " + std::to_string(i) + " of the run, with some words to fill it";
        applog::LogRecord record;
        record.level = applog::LogLevel::Info;
        record.tag = "1.0(1)][Test";
        record.file = "t.cpp";
        record.function = "f";
        record.line = i;
        record.time = plat::wallClockNow();
        record.message = message;
        appender.write(record);
    }
    appender.close();
    const auto day = applog::LogTime::local(plat::wallClockNow()).dayNumber();
    DayFile file;
    file.bytes = plat::readWholeFile(folder / applog::logFileName("plimo", day)).value_or("");
    file.text = applog::decodeLogBlocks(file.bytes).text;
    file.blocks = blocksOf(file.bytes);
    return file;
}

// The lines were written in order, each once.
void expectLinesInOrder(const std::string& text, int lines) {
    std::size_t at = 0;
    for (int i = 0; i < lines; ++i) {
        // The search goes on from the last hit, so a line out of order isn't found; the count of
        // line breaks then rules out doubles.
        at = text.find("][Info:line " + std::to_string(i) + " of the run", at);
        ASSERT_NE(at, std::string::npos) << "line " << i;
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines);
}

}  // namespace

TEST(LogRecovery, ACutDayFileGivesBackEveryLineBeforeTheBlockItCuts) {
    test::TempDir dir;
    constexpr int kLines = 264;
    const DayFile file = writeRun(dir.path(), kLines);
    expectLinesInOrder(file.text, kLines);
    ASSERT_GE(file.blocks.size(), 3u) << "one run spreads over several blocks";
    ASSERT_EQ(file.blocks.back().end, file.bytes.size());
    for (const auto& block : file.blocks) EXPECT_LE(block.textLength, applog::LogAppender::kMaxBlockText);

    constexpr int kCuts = 20;
    for (int i = 1; i <= kCuts; ++i) {
        const std::size_t cut = file.bytes.size() * i / (kCuts + 1);
        std::size_t intactText = 0;
        std::size_t intactBytes = 0;
        for (const auto& block : file.blocks) {
            // With blocks ending at 1000 and 2000, a cut at 1500 keeps the first block's text and
            // reports 500 damaged bytes. A block that ends right at the cut is whole.
            if (block.end > cut) break;
            intactText += block.textLength;
            intactBytes = block.end;
        }
        const auto decoded = applog::decodeLogBlocks(std::string_view(file.bytes).substr(0, cut));
        EXPECT_EQ(decoded.text, file.text.substr(0, intactText)) << "cut at " << cut;
        EXPECT_EQ(decoded.damagedBytes, cut - intactBytes) << "cut at " << cut;
    }
    // Halfway, where one block for the whole run gave back nothing.
    const auto half = applog::decodeLogBlocks(std::string_view(file.bytes).substr(0, file.bytes.size() / 2));
    EXPECT_GE(std::count(half.text.begin(), half.text.end(), '\n'), kLines / 4);
}

TEST(LogRecovery, ADamagedByteLosesOnlyItsBlock) {
    test::TempDir dir;
    const DayFile file = writeRun(dir.path(), 264);
    ASSERT_GE(file.blocks.size(), 3u);
    std::vector<std::size_t> textStarts;
    std::size_t textAt = 0;
    for (const auto& block : file.blocks) {
        textStarts.push_back(textAt);
        textAt += block.textLength;
    }
    const std::size_t middle = file.blocks.size() / 2;
    const struct {
        const char* where;
        std::size_t block;
        std::size_t offset;  // from the block's start
    } cases[] = {
        {"the first block's body", 0, 40},
        {"the middle block's body", middle, (file.blocks[middle].end - file.blocks[middle].begin) / 2},
        {"the middle block's magic", middle, 1},
        {"the middle block's compressed length", middle, 9},
        {"the last block's last byte", file.blocks.size() - 1, file.blocks.back().end - file.blocks.back().begin - 1},
    };
    for (const auto& c : cases) {
        const BlockSpan& hit = file.blocks[c.block];
        std::string damaged = file.bytes;
        // At offset 9 the flip hits the second byte of the body's length and changes it by 0x20 *
        // 256 = 8192. The decoder must then find the next block without relying on that length.
        damaged[hit.begin + c.offset] ^= 0x20;
        const auto decoded = applog::decodeLogBlocks(damaged);
        // The text on both sides of the hit block, joined. The whole block counts as damaged, not
        // just the one byte.
        const std::string expected =
            file.text.substr(0, textStarts[c.block]) + file.text.substr(textStarts[c.block] + hit.textLength);
        EXPECT_EQ(decoded.text, expected) << c.where;
        EXPECT_EQ(decoded.damagedBytes, hit.end - hit.begin) << c.where;
    }

    // Files of earlier versions hold a whole run in one block; they still read.
    const auto oneBlock = applog::encodeLogBlock(file.text);
    ASSERT_TRUE(oneBlock);
    EXPECT_EQ(applog::decodeLogBlocks(*oneBlock).text, file.text);
}

TEST(LogRecovery, LogcatReadsEveryLogFileOfAFolderInOrder) {
    test::TempDir dir;
    const fs::path logs = dir / "Log";
    fs::create_directories(logs);
    const struct {
        const char* name;
        const char* text;
    } dayFiles[] = {
        {"plimo_20240110.xlog", "tenth day\n"},
        {"plimo_20240102.xlog", "second day\n"},
        {"plimo_20231231.xlog", "last year\n"},
    };
    for (const auto& day : dayFiles)
        ASSERT_TRUE(plat::writeFileAtomically(logs / day.name, *applog::encodeLogBlock(day.text)));
    ASSERT_TRUE(plat::writeFileAtomically(logs / "notes.txt", "not a log\n"));
    // A folder with the ending of a day file must be passed over, like notes.txt. Day files print
    // by date, whatever order they were made in, and the buffer comes last, as its lines are not
    // written out yet.
    fs::create_directories(logs / "older.xlog");
    {
        applog::LogBuffer buffer;
        ASSERT_TRUE(buffer.open(logs / "plimo.mmap2"));
        ASSERT_TRUE(buffer.append(20240110, "not written out yet\n"));
    }
    const auto all = test::runProcess({PLIMO_LOGCAT, logs.string()});
    EXPECT_EQ(all.output, "last year\nsecond day\ntenth day\nnot written out yet\n");
    EXPECT_EQ(all.exitCode, 0);

    fs::create_directories(dir / "empty");
    // The message goes to standard error; the shell only joins it to the output.
    const auto withErrors = [](const fs::path& folder) {
        // sh takes the first argument after the script as $0, so that is the program here and $1
        // the folder.
        return test::runProcess({"sh", "-c", "\"$0\" \"$1\" 2>&1", PLIMO_LOGCAT, folder.string()});
    };
    const auto empty = withErrors(dir / "empty");
    EXPECT_NE(empty.output.find("holds no log files"), std::string::npos) << empty.output;
    EXPECT_EQ(empty.exitCode, 1);
    const auto missing = withErrors(dir / "missing");
    EXPECT_NE(missing.output.find("no such file or folder"), std::string::npos) << missing.output;
    EXPECT_EQ(missing.exitCode, 1);
}
