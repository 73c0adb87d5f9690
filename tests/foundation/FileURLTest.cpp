/*
 * Checks the file helpers against real items in temporary folders: files, folders, links, a fifo,
 * a device and missing paths. Tables pair each item with the expected answer, and touch sets
 * modification times so that age limits can be tested without waiting. The last test empties a
 * folder and looks at what must survive.
 */
#include "foundation/conveniences/FileURL.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the content is in the file before
// the caller goes on.
void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

void touch(const fs::path& path, const std::string& when) {
    // A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_EQ(test::runProcess({"touch", "-d", when, path.string()}).exitCode, 0) << when;
}

}  // namespace

TEST(FileURL, ExistenceAndFolders) {
    test::TempDir dir;
    write(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "linkToFolder");
    fs::create_symlink(dir / "gone", dir / "brokenLink");

    struct Case {
        const char* name;
        bool exists, folder;
    };
    const Case cases[] = {
        {"file", true, false},        {"folder", true, true},    {"linkToFolder", true, true},
        {"brokenLink", false, false}, {"missing", false, false},
    };
    // isDirectoryPath answers whether the item exists, so a plain file gives true; isDirectory
    // asks for a folder. Both follow links, which is why the broken link counts as missing.
    for (const auto& c : cases) {
        EXPECT_EQ(isDirectoryPath(dir / c.name), c.exists) << c.name;
        EXPECT_EQ(isDirectory(dir / c.name), c.folder) << c.name;
    }
}

TEST(FileURL, ReadableAndSize) {
    test::TempDir dir;
    write(dir / "five", "12345");
    write(dir / "empty", "");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The comma operator creates the file before its path is passed on for resizing. The size of 4
    // GiB does not fit in 32 bits, so a narrowed result would read 0.
    fs::resize_file((write(dir / "sparse", ""), dir / "sparse"), 1ULL << 32);

    struct Case {
        fs::path path;
        bool readable;
        std::optional<std::uint64_t> size;
    };
    const Case cases[] = {
        {dir / "five", true, 5},
        {dir / "empty", true, 0},
        {dir / "sparse", true, 1ULL << 32},
        {dir / "folder", false, std::nullopt},
        {dir / "fifo", false, std::nullopt},  // answers at once, with no writer
        {"/dev/zero", false, std::nullopt},
        {dir / "missing", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getReadable(c.path), c.readable) << c.path;
        EXPECT_EQ(getFileSize(c.path), c.size) << c.path;
    }
}

TEST(FileURL, ValidWithDaysComparesTheModificationDate) {
    test::TempDir dir;
    struct Case {
        const char* when;
        double days;
        bool valid;
    };
    // The limits are bracketed from both sides: 47 and 49 hours around two days, 1 and 13 hours
    // around half a day. A date in the future is valid even with 0 days.
    const Case cases[] = {
        {"1 hour ago", 2, true},   {"3 days ago", 2, false},     {"47 hours ago", 2, true}, {"49 hours ago", 2, false},
        {"1 hour ago", 0.5, true}, {"13 hours ago", 0.5, false}, {"tomorrow", 0, true},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "cached";
        write(file, "x");
        touch(file, c.when);
        EXPECT_EQ(isValidWithDays(file, c.days), c.valid) << c.when << " within " << c.days;
    }
    fs::create_directory(dir / "folder");
    touch(dir / "folder", "5 days ago");
    EXPECT_FALSE(isValidWithDays(dir / "folder", 2));
    // An item without a readable date counts as modified now.
    EXPECT_TRUE(isValidWithDays(dir / "missing", 1));
    // With 0 days even an item counted as modified now is too old.
    EXPECT_FALSE(isValidWithDays(dir / "missing", 0));
}

TEST(FileURL, RemoveAllSubpathFilesKeepsTheFolder) {
    test::TempDir dir;
    test::TempDir outside;
    write(outside / "kept", "k");
    const fs::path cache = dir / "cache";
    fs::create_directories(cache / "sub" / "deeper");
    write(cache / "a", "1");
    write(cache / ".hidden", "2");
    write(cache / "sub" / "deeper" / "b", "3");
    // The link must be removed as a link; following it would delete the file in the outside
    // folder.
    fs::create_directory_symlink(outside.path(), cache / "link");

    removeAllSubpathFiles(cache);
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(fs::is_empty(cache));
    EXPECT_TRUE(fs::exists(outside / "kept"));

    removeAllSubpathFiles(dir / "missing");
    write(dir / "plain", "x");
    // Given a plain file instead of a folder, the call leaves the file alone.
    removeAllSubpathFiles(dir / "plain");
    EXPECT_TRUE(fs::exists(dir / "plain"));
}
