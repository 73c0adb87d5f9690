/*
 * Tests ZipArchive on bytes in memory, starting from an archive that a Python child process
 * writes. The helpers find a header by its signature and overwrite a field, which gives archives
 * that still open but whose entries must fail when read.
 */
#include "platform/files/AtomicFile.h"
#include "platform/zip/ZipArchive.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An archive that Python's zipfile writes: a deflated and a stored entry,
// and a folder entry.
std::vector<std::uint8_t> zipFixture() {
    const test::TempDir folder;
    const auto archive = folder / "a.zip";
    const auto made =
        test::runProcess({"python3", "-c",
                          "import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    z.writestr('docs/', b'')\n"
                          "    z.writestr(zipfile.ZipInfo('index.html'), b'<html>' * 1000, zipfile.ZIP_DEFLATED)\n"
                          "    z.writestr(zipfile.ZipInfo('raw.bin'), bytes(range(256)), zipfile.ZIP_STORED)\n",
                          archive.string()});
    // A function that returns a value cannot use ASSERT, so a failed run is noted here and the
    // function goes on with whatever could be read, or with no bytes.
    EXPECT_EQ(made.exitCode, 0);
    const auto text = plat::readWholeFile(archive).value_or("");
    return {text.begin(), text.end()};
}

// Offset of the n-th occurrence of a four-byte signature.
std::size_t signatureAt(const std::vector<std::uint8_t>& bytes, const char* signature, int n) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        // n counts down on matches only, so 0 means the first occurrence.
        if (std::memcmp(bytes.data() + i, signature, 4) == 0 && n-- == 0) return i;
    }
    ADD_FAILURE() << "no signature";
    return 0;
}

void putLittle32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    // Lowest byte first, as zip headers store numbers: 100 becomes 64 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TEST(ZipArchive, ListsAndReadsEntriesFromMemory) {
    const auto archive = plat::ZipArchive::open(zipFixture());
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entries().size(), 3u);
    EXPECT_EQ(archive->entries()[0].name, "docs/");
    EXPECT_EQ(archive->entries()[1].name, "index.html");
    EXPECT_EQ(archive->entries()[1].size, 6000u);
    const auto html = archive->read(archive->entries()[1]);
    ASSERT_TRUE(html);
    EXPECT_EQ(std::string(html->begin(), html->end()).substr(0, 12), "<html><html>");
    EXPECT_EQ(html->size(), 6000u);
    const auto raw = archive->read(archive->entries()[2]);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->size(), 256u);
    EXPECT_EQ((*raw)[255], 255);
    // A folder entry reads as empty content, not as a failure.
    EXPECT_EQ(archive->read(archive->entries()[0])->size(), 0u);
}

TEST(ZipArchive, RefusesWhatIsNoArchive) {
    const auto good = zipFixture();
    // An end record without a comment is 22 bytes long, so cutting that many removes exactly the
    // record.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases{
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"first half", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}},
        {"no end record", {good.begin(), good.end() - 22}},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(plat::ZipArchive::open(bytes)) << what;
}

TEST(ZipArchive, ReadsNoMoreThanTheStatedSizeAndChecksTheContent) {
    // The deflated entry claims fewer bytes than it holds, in both headers.
    auto shorter = zipFixture();
    // Occurrence 1 is index.html, the second entry. The uncompressed size lies 22 bytes into a
    // local header and 24 into a central one.
    putLittle32(shorter, signatureAt(shorter, "PK\3\4", 1) + 22, 100);
    putLittle32(shorter, signatureAt(shorter, "PK\1\2", 1) + 24, 100);
    const auto lying = plat::ZipArchive::open(shorter);
    ASSERT_TRUE(lying);
    EXPECT_EQ(lying->entries()[1].size, 100u);
    // Opening trusts the stated 100; reading must fail because the data inflates to 6000 bytes.
    EXPECT_FALSE(lying->read(lying->entries()[1]));

    // A changed byte of the stored entry fails its CRC.
    auto damaged = zipFixture();
    // The content follows the 30 fixed bytes of the local header and the name, so this flips the
    // eleventh content byte.
    damaged[signatureAt(damaged, "PK\3\4", 2) + 30 + std::strlen("raw.bin") + 10] ^= 0xFF;
    const auto archive = plat::ZipArchive::open(damaged);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->read(archive->entries()[2]));
    // Damage to one entry leaves the others readable.
    EXPECT_TRUE(archive->read(archive->entries()[1]));
}
