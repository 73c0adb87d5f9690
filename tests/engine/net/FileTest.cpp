/*
 * Exercises a file object on real files: how the two constructor flags select a read-only, update
 * or truncating open, and how reads, writes and seeks share one position. Refused seeks and the
 * size of a closed file give -1, while a failed write is remembered for HasError. In the open test
 * each block ends the life of its File, so the bytes are on disk before the next one opens the
 * same path.
 */
#include "engine/net/common/File.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

// The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1, so data
// read from a wrong offset does not match by chance.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

void WriteRaw(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(FileTest, OpenModes) {
    test::TempDir dir;
    const std::string missing = (dir / "missing").string();
    EXPECT_FALSE(common::File(missing, true, false).IsOpen()) << "read-only does not create";
    EXPECT_FALSE(std::filesystem::exists(missing));

    {
        common::File update(missing, false, false);
        EXPECT_TRUE(update.IsOpen()) << "update open retries as create";
        EXPECT_EQ(update.Write("abc", 3), 3);
    }
    {
        common::File update(missing, false, false);
        EXPECT_EQ(update.GetSize(), 3) << "update open keeps the content";
        EXPECT_EQ(update.Write("X", 1), 1);
    }
    {
        common::File reader(missing, true, false);
        char text[4] = {};
        EXPECT_EQ(reader.Read(text, 3), 3);
        EXPECT_STREQ(text, "Xbc") << "update open writes from the start";
        EXPECT_EQ(reader.Write("Q", 1), 0);
        EXPECT_TRUE(reader.HasError());
    }
    common::File truncating(missing, false, true);
    EXPECT_EQ(truncating.GetSize(), 0);
    EXPECT_FALSE(truncating.HasError());
}

TEST(FileTest, ReadStopsAtTheEndOfTheFile) {
    test::TempDir dir;
    const auto content = Pattern(70'000);
    WriteRaw(dir / "data", content);
    common::File file((dir / "data").string(), true, false);
    // The 0xEE filler shows that a short read leaves the byte after the file's last one untouched.
    std::vector<std::uint8_t> buffer(100'000, 0xEE);
    EXPECT_EQ(file.Read(buffer.data(), 100'000), 70'000);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin()));
    EXPECT_EQ(buffer[70'000], 0xEE);
    EXPECT_EQ(file.Read(buffer.data(), 10), 0);
}

TEST(FileTest, LargeWritesSeeksSizeAndTruncate) {
    test::TempDir dir;
    const auto content = Pattern(300'000);
    common::File file((dir / "cache").string(), false, true);
    ASSERT_EQ(file.Write(content.data(), 300'000), 300'000);
    EXPECT_EQ(file.Tell(), 300'000);
    EXPECT_EQ(file.GetSize(), 300'000);
    EXPECT_EQ(file.Tell(), 300'000) << "measuring keeps the position";

    EXPECT_EQ(file.SeekTo(100'000), 100'000);
    std::vector<std::uint8_t> piece(1000);
    ASSERT_EQ(file.Read(piece.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), content.begin() + 100'000));
    // Origin 2 counts from the end (300'000 - 10), 1 from the current position (299'990 + 5) and 0
    // from the start, where -1 would lie before the file.
    EXPECT_EQ(file.Seek(-10, 2), 299'990);
    EXPECT_EQ(file.Seek(5, 1), 299'995);
    EXPECT_EQ(file.Seek(-1, 0), -1);
    EXPECT_EQ(file.Seek(0, 7), -1) << "unknown origin";

    // A sparse write far out, then a truncate below it: the buffered bytes
    // must not grow the file again.
    EXPECT_EQ(file.SeekTo(5'000'000'000LL), 5'000'000'000LL) << "64-bit positions";
    EXPECT_EQ(file.Write("z", 1), 1);
    EXPECT_TRUE(file.Truncate(1000));
    EXPECT_TRUE(file.Flush());
    // Asks the file system rather than the File, so it sees what really reached the disk.
    EXPECT_EQ(std::filesystem::file_size(dir / "cache"), 1000u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_FALSE(file.HasError());
}

}  // namespace
