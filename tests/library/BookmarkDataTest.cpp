/*
 * Makes bookmarks of real files in a temporary folder, changes the files and checks what the
 * bookmarks resolve to. A bookmark is a property list with the path, device and inode of the file;
 * resolving it answers a path or an error text, and a flag for a stale match. The last test leaves
 * the file alone and spoils the record instead.
 */
#include "library/bookmark/BookmarkData.h"
#include "platform/value/PropertyList.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Encodes hand-made records as real property lists, so they get past the parser and are refused
// for their content.
plat::Bytes plistBytes(const plat::Value& value) {
    const auto text = plat::plist::serialize(value, plat::plist::Format::Binary);
    return plat::Bytes(text->begin(), text->end());
}

TEST(BookmarkData, FollowsARenameInsideTheFolderAndNothingElse) {
    const test::TempDir dir;
    fs::create_directories(dir / "music");
    fs::create_directories(dir / "other");
    const auto song = dir / "music" / "a.mp3";
    std::ofstream(song) << "a";
    // A second file in the same folder: a search that took whatever it found there, without
    // comparing inodes, could answer this one.
    std::ofstream(dir / "music" / "neighbour.mp3") << "n";
    const auto bookmark = createBookmarkData(song);
    ASSERT_TRUE(bookmark);

    const auto answered = resolveBookmarkData(*bookmark);
    EXPECT_EQ(answered.path, song);
    EXPECT_FALSE(answered.stale);

    // A rename keeps the inode, which is how the file is found again under its new name.
    fs::rename(song, dir / "music" / "renamed.mp3");
    EXPECT_EQ(resolveBookmarkData(*bookmark).path, dir / "music" / "renamed.mp3");

    // The file has its first name and inode back and only the folder differs, so this shows that
    // the search stays within the recorded folder.
    fs::rename(dir / "music" / "renamed.mp3", dir / "other" / "a.mp3");
    const auto moved = resolveBookmarkData(*bookmark);
    EXPECT_FALSE(moved.path);
    EXPECT_FALSE(moved.error.empty());

    fs::remove(dir / "other" / "a.mp3");
    EXPECT_FALSE(resolveBookmarkData(*bookmark).path);
    EXPECT_FALSE(createBookmarkData(song)) << "a missing file has no bookmark";
}

TEST(BookmarkData, AnotherFileAtThePathIsAnsweredAsStale) {
    const test::TempDir dir;
    const auto song = dir / "a.mp3";
    std::ofstream(song) << "a";
    const auto bookmark = createBookmarkData(song);
    ASSERT_TRUE(bookmark);
    // Keeps the first inode taken, so the new file cannot reuse it.
    fs::rename(song, dir / "kept.mp3");
    std::ofstream(song) << "b";
    // The path still exists but its inode differs from the recorded one, so the path is answered
    // with the stale flag set.
    const auto answered = resolveBookmarkData(*bookmark);
    EXPECT_EQ(answered.path, song);
    EXPECT_TRUE(answered.stale);
}

TEST(BookmarkData, OnlyWellFormedRecordsResolve) {
    const test::TempDir dir;
    const auto song = dir / "a.mp3";
    std::ofstream(song) << "a";
    const auto good = createBookmarkData(song);
    ASSERT_TRUE(good);
    const auto record = plat::plist::parse(std::string_view(reinterpret_cast<const char*>(good->data()), good->size()));
    ASSERT_TRUE(record);
    // Taken from a genuine record, so that the records below that use them are wrong in a single
    // field.
    const auto device = (*record)["device"];
    const auto inode = (*record)["inode"];
    EXPECT_EQ((*record)["path"].toString(), song.string());

    const struct {
        const char* name;
        plat::Bytes data;
    } cases[] = {
        {"empty", {}},
        {"not a property list", {'x', 'y', 'z'}},
        {"an array", plistBytes(plat::Array{plat::Value(song.string())})},
        {"no inode", plistBytes(plat::Value{{"path", song.string()}, {"device", device}})},
        {"path not text", plistBytes(plat::Value{{"path", 7}, {"device", device}, {"inode", inode}})},
        {"relative path", plistBytes(plat::Value{{"path", "a.mp3"}, {"device", device}, {"inode", inode}})},
        {"device not a number", plistBytes(plat::Value{{"path", song.string()}, {"device", "1"}, {"inode", inode}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolution = resolveBookmarkData(c.data);
        EXPECT_FALSE(resolution.path);
        EXPECT_FALSE(resolution.error.empty());
    }
}

}  // namespace
