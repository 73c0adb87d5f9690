/*
 * Checks how the record of a data file's size and downloaded ranges is stored in a side file and
 * read back. The records come from three sources: InfoFile itself, a Python program that knows
 * both layouts, and images built here byte by byte. Memory holds each range as offset and length
 * while the file holds start and end, so the tests cross that conversion in both directions. The
 * size is part of the record, so SetFileSize comes before Write. A failed Read leaves no ranges
 * and a size of -1, whatever the variables held before.
 */
#include "engine/download/stream/InfoFile.h"

#include "engine/net/common/FrameCheck.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using engine::ByteRange;
using engine::InfoFile;
using Ranges = std::vector<ByteRange>;
using Bytes = std::vector<std::uint8_t>;

// Python writes side files of both layouts with struct and zlib.crc32, or
// parses one and prints "size start:end ...".
const char* kSideFileTool = R"(
import struct, sys, zlib
PLACEHOLDER = struct.pack('<I', 0xABABCDCD)
def seal(body, current):
    crc = zlib.crc32(PLACEHOLDER + body)
    return struct.pack('<I', crc if current else crc ^ 0xFFFFFFFF) + body
if sys.argv[1] == 'current':
    body = struct.pack('<Iq', 0, 1000) + b''.join(struct.pack('<qq', s, e) for s, e in [(0, 400), (600, 1000), (900, 1200)])
    open(sys.argv[2], 'wb').write(seal(body, True))
elif sys.argv[1] == 'older':
    body = struct.pack('<i', 500) + b''.join(struct.pack('<ii', s, e) for s, e in [(0, 100), (-5, 10), (200, 300), (300, 300)])
    open(sys.argv[2], 'wb').write(seal(body, False))
else:
    data = open(sys.argv[2], 'rb').read()
    assert struct.unpack('<I', data[:4])[0] == zlib.crc32(PLACEHOLDER + data[4:]), 'check'
    assert struct.unpack('<I', data[4:8])[0] == 0, 'reserved'
    size = struct.unpack('<q', data[8:16])[0]
    pairs = [struct.unpack('<qq', data[i:i + 16]) for i in range(16, len(data), 16)]
    print(size, ' '.join('%d:%d' % p for p in pairs))
)";

std::string RunTool(const std::string& mode, const std::filesystem::path& path) {
    // The mode and the path become argv[1] and argv[2] of the script. Any mode but "current" and
    // "older" parses the file, and a failed assertion in the script shows up as a nonzero exit
    // code.
    const auto result = test::runProcess({"python3", "-c", kSideFileTool, mode, path.string()});
    EXPECT_EQ(result.exitCode, 0) << mode;
    return result.output;
}

// A current-layout image sealed with the check, for lengths Python need not make.
Bytes Sealed(Bytes image) {
    // The check covers the whole image with this placeholder in its first four bytes, and then
    // takes their place. The image must therefore have at least four bytes.
    const std::uint32_t placeholder = 0xABABCDCD;
    std::memcpy(image.data(), &placeholder, 4);
    // The complement gives the value that zlib.crc32 gives for the same bytes, which is what the
    // current layout stores. The older layout stores the inverted value.
    const std::uint32_t check = ~common::Crc32(image.data(), static_cast<std::int32_t>(image.size()));
    std::memcpy(image.data(), &check, 4);
    return image;
}

Bytes CurrentImage(std::int64_t size, const Ranges& ends) {
    // A header of 16 bytes, then 16 for each range, so one range makes 32. The vector starts as
    // zeros, which leaves the four bytes after the check at the 0 the layout wants.
    Bytes image(16 + 16 * ends.size());
    std::memcpy(image.data() + 8, &size, 8);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        std::memcpy(image.data() + 16 + 16 * i, &ends[i].offset, 8);
        std::memcpy(image.data() + 24 + 16 * i, &ends[i].length, 8);  // here: the end
    }
    return Sealed(image);
}

TEST(InfoFileTest, SideFileNames) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"F/abc.mp3", "F/info_abc.mp3.info", "F/abc.mp3.info"},
        {"/cache/HQ/x.flac", "/cache/HQ/info_x.flac.info", "/cache/HQ/x.flac.info"},
        {"abc.mp3", "info_abc.mp3.info", "abc.mp3.info"},
    };
    for (const auto& [data, first, second] : cases) {
        // The first name puts "info_" before the file name and after the last slash, so the folder
        // is kept; the second one just adds the ending.
        const InfoFile info(data, ".info");
        EXPECT_EQ(info.FirstPath(), first);
        EXPECT_EQ(info.SecondPath(), second);
    }
}

TEST(InfoFileTest, ReadsBothLayoutsWrittenByAnotherProgram) {
    test::TempDir dir;
    const std::string data = (dir / "abc.mp3").string();
    const InfoFile info(data, ".info");

    RunTool("current", info.FirstPath());
    Ranges ranges;
    std::int64_t size = 0;
    ASSERT_TRUE(info.Read(ranges, size));
    EXPECT_EQ(size, 1000);
    // The entry 600 to 1000 becomes offset 600 and length 400. An entry that does not fit is
    // dropped alone and the rest of the record stays usable.
    EXPECT_EQ(ranges, (Ranges{{0, 400}, {600, 400}})) << "[900, 1200) does not fit the size";

    // The first name has to go, or its record could answer for the second one.
    std::filesystem::remove(info.FirstPath());
    RunTool("older", info.SecondPath());
    ASSERT_TRUE(info.Read(ranges, size)) << "the second name is read when the first is missing";
    EXPECT_EQ(size, 500);
    // Of four entries two are left: the one from -5 starts below 0, and the one from 300 to 300 is
    // empty.
    EXPECT_EQ(ranges, (Ranges{{0, 100}, {200, 100}}));
}

TEST(InfoFileTest, WrittenFileIsTheCurrentLayoutAndReadsBack) {
    test::TempDir dir;
    InfoFile info((dir / "abc.mp3").string(), ".info");
    info.SetFileSize(1000);
    ASSERT_TRUE(info.Write({{0, 400}, {600, 400}}));
    EXPECT_EQ(RunTool("parse", info.FirstPath()), "1000 0:400 600:1000\n");
    EXPECT_FALSE(std::filesystem::exists(info.SecondPath())) << "the second name is never written";

    Ranges ranges;
    std::int64_t size = 0;
    ASSERT_TRUE(info.Read(ranges, size));
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(ranges, (Ranges{{0, 400}, {600, 400}}));

    // Any changed byte makes the record unreadable.
    const Bytes good = test::readFileBytes(info.FirstPath());
    // Two ranges make 48 bytes, and flipping one bit in each in turn also covers the check itself
    // and the four zero bytes behind it.
    for (std::size_t at = 0; at < good.size(); ++at) {
        Bytes bad = good;
        bad[at] ^= 0x01;
        test::writeFileBytes(info.FirstPath(), bad);
        EXPECT_FALSE(info.Read(ranges, size)) << "byte " << at;
        EXPECT_TRUE(ranges.empty());
        EXPECT_EQ(size, -1);
    }
}

TEST(InfoFileTest, DamagedAndOddFilesReadAsNoRecord) {
    test::TempDir dir;
    const InfoFile info((dir / "song.mp3").string(), ".info");
    const Bytes valid = CurrentImage(1000, {{0, 10}});
    // 16,384 ranges need 16 + 262,144 bytes, just 16 more than the 256 KiB limit.
    Bytes tooLong = CurrentImage(1000, Ranges(16'384, ByteRange{0, 10}));
    const struct {
        const char* name;
        Bytes image;
    } cases[] = {
        {"empty", {}},
        {"seven bytes", Bytes(valid.begin(), valid.begin() + 7)},
        {"current layout shorter than 16 bytes", Sealed(Bytes(12, 0x7F))},
        {"size 0", CurrentImage(0, {{0, 10}})},
        {"negative size", CurrentImage(-5, {})},
        {"longer than 256 KiB", tooLong},
        {"cut", Bytes(valid.begin(), valid.end() - 3)},
    };
    for (const auto& c : cases) {
        test::writeFileBytes(info.FirstPath(), c.image);
        // Filled beforehand, so the checks below show that a failed Read clears old values instead
        // of leaving them.
        Ranges ranges{{1, 1}};
        std::int64_t size = 0;
        EXPECT_FALSE(info.Read(ranges, size)) << c.name;
        EXPECT_TRUE(ranges.empty()) << c.name;
        EXPECT_EQ(size, -1) << c.name;
    }
    std::filesystem::remove(info.FirstPath());
    Ranges ranges;
    std::int64_t size = 0;
    EXPECT_FALSE(info.Read(ranges, size)) << "missing";

    test::writeFileBytes(info.FirstPath(), CurrentImage(1000, {}));
    EXPECT_TRUE(info.Read(ranges, size)) << "16 bytes: a size and no ranges";
    EXPECT_EQ(size, 1000);
}

TEST(InfoFileTest, FragmentedListsAreThinnedBeyondTheFirst256KiB) {
    test::TempDir dir;
    InfoFile info((dir / "big.mp3").string(), ".info");
    info.SetFileSize(300 * 4096);
    Ranges fragments;
    // Range i starts at i * 4096, so 0 to 63 start within the first 256 KiB and 64 starts exactly
    // at its end. Those 64 are kept however short they are; of the later ones just the last, with
    // 1025 bytes, is long enough, which makes 65.
    for (int i = 0; i < 300; ++i) fragments.push_back({i * 4096LL, 512});
    fragments.push_back({299 * 4096LL + 1024, 1025});  // longer than the 1 KiB threshold
    ASSERT_TRUE(info.Write(fragments));
    Ranges ranges;
    std::int64_t size = 0;
    ASSERT_TRUE(info.Read(ranges, size));
    ASSERT_EQ(ranges.size(), 65u);
    EXPECT_EQ(ranges[63], (ByteRange{63 * 4096LL, 512}));
    EXPECT_EQ(ranges[64], (ByteRange{299 * 4096LL + 1024, 1025}));
    EXPECT_EQ(std::filesystem::file_size(info.FirstPath()), 16u + 16u * 65u);

    // Also cuts off the long range, so the list is all short pieces, many of them beyond 256 KiB,
    // and still all of them are kept.
    fragments.resize(255);
    ASSERT_TRUE(info.Write(fragments));
    ASSERT_TRUE(info.Read(ranges, size));
    EXPECT_EQ(ranges.size(), 255u) << "below 256 ranges nothing is thinned";
}

TEST(InfoFileTest, VeryFragmentedListsStillReadBack) {
    test::TempDir dir;
    InfoFile info((dir / "huge.mp3").string(), ".info");
    // 16,384 ranges longer than the 16 KiB threshold: one more than a
    // readable file holds. The shortest one gives way.
    constexpr std::int64_t kStep = 64 * 1024;
    Ranges fragments;
    for (std::int64_t i = 0; i < 16'384; ++i) fragments.push_back({i * kStep, i == 9000 ? 17 * 1024 : 20 * 1024});
    info.SetFileSize(16'384 * kStep);
    ASSERT_TRUE(info.Write(fragments));
    Ranges ranges;
    std::int64_t size = 0;
    ASSERT_TRUE(info.Read(ranges, size)) << "a written file is always a readable one";
    EXPECT_EQ(size, 16'384 * kStep);
    Ranges expected = fragments;
    // Without number 9000 there are 16,383 ranges, and 16 + 16 * 16,383 is exactly 262,144 bytes,
    // the longest file Read accepts. At 17 KiB that range is above the threshold too, so it goes
    // for being the shortest.
    expected.erase(expected.begin() + 9000);
    EXPECT_EQ(ranges, expected);
}

// Reading is what another process (or the next run) does while the writer
// may sit between writing its temporary file and renaming it: the reader
// must leave that file alone, and only the writer clears one a crash left.
TEST(InfoFileTest, ReadingLeavesTheTemporaryAndOnlyRemoveTemporaryDeletesIt) {
    test::TempDir dir;
    InfoFile info((dir / "abc.mp3").string(), ".info");
    info.SetFileSize(100);
    ASSERT_TRUE(info.Write({{0, 10}}));
    const std::string pending = info.FirstPath() + ".tmp";
    // A finished Write leaves no temporary file, so one is placed by hand. Its three bytes are no
    // valid record, and Read still returns the good one.
    test::writeFileBytes(pending, Bytes{1, 2, 3});
    Ranges ranges;
    std::int64_t size = 0;
    ASSERT_TRUE(info.Read(ranges, size));
    EXPECT_EQ(ranges, (Ranges{{0, 10}}));
    EXPECT_TRUE(std::filesystem::exists(pending));
    info.RemoveTemporary();
    EXPECT_FALSE(std::filesystem::exists(pending));
    ASSERT_TRUE(info.Read(ranges, size));
    EXPECT_EQ(ranges, (Ranges{{0, 10}}));
}

TEST(InfoFileTest, WriteReplacesWholeAndRemoveDeletesBothNames) {
    test::TempDir dir;
    const std::string data = (dir / "abc.mp3").string();
    InfoFile info(data, ".info");
    info.SetFileSize(100);
    ASSERT_TRUE(info.Write({{0, 100}}));
    info.SetFileSize(50);
    ASSERT_TRUE(info.Write({{0, 10}}));
    EXPECT_EQ(std::filesystem::file_size(info.FirstPath()), 32u) << "replaced, not overwritten in place";
    // The data file itself is never created here, so the record is the one entry in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left behind";

    // Write does not create the second name, so it is made by hand to show that RemoveFor deletes
    // both. RemoveFor is static and needs just the data path and the ending.
    test::writeFileBytes(info.SecondPath(), Bytes{1, 2, 3});
    InfoFile::RemoveFor(data, ".info");
    EXPECT_FALSE(std::filesystem::exists(info.FirstPath()));
    EXPECT_FALSE(std::filesystem::exists(info.SecondPath()));
    info.Remove();  // missing files are no error

    const InfoFile nowhere((dir / "missing" / "abc.mp3").string(), ".info");
    EXPECT_FALSE(nowhere.Write({{0, 1}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "the data file's folder is not made up";
}

}  // namespace
