/*
 * Drives the bookmark store through its public calls and then examines what it left on disk. The
 * setters fill two tables, one keyed by path and one by lower-cased hash, and a save writes them
 * to separate archives, the cloud one named by adding "Cloud" to the other's name. The archives
 * are read back through a second store, loadBookmarkArchive or python3, so that a mistake shared
 * by the store's writer and reader can show. Further tests cover older keys, damaged archives,
 * logging, two threads and the shared store.
 */
#include "LibraryFixture.h"
#include "foundation/LogFolder.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/log/LogAppender.h"
#include "library/bookmark/Bookmark.h"
#include "library/bookmark/BookmarkArchive.h"
#include "library/bookmark/BookmarkData.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/PropertyList.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UnreadableSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class BookmarkTest : public testing::Test {
protected:
    // Writes the file anew on each call, creating the folder when needed. After the earlier file
    // was renamed away, calling it again with the same name puts a different file at the path.
    fs::path song(const std::string& name) const {
        const auto path = dir / "music" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << name;
        return path;
    }

    // What python3's own property-list reader finds in an archive: its keys,
    // and for each entry the path of the bookmark inside.
    static std::string readByPython(const fs::path& archive) {
        // Forcing FMT_BINARY makes an archive in XML form fail. The values are property lists of
        // their own, so each is parsed a second time; a failed assert ends python3 with a nonzero
        // exit code. Each entry prints one line, key first and then the recorded path.
        const auto result =
            test::runProcess({"python3", "-c",
                              "import plistlib, sys\n"
                              "table = plistlib.load(open(sys.argv[1], 'rb'), fmt=plistlib.FMT_BINARY)\n"
                              "for key, data in table.items():\n"
                              "    record = plistlib.loads(data)\n"
                              "    assert isinstance(record['device'], int) and isinstance(record['inode'], int)\n"
                              "    print(key, record['path'])\n",
                              archive.string()});
        EXPECT_EQ(result.exitCode, 0) << "python3 could not read " << archive;
        return result.output;
    }

    test::TempDir dir;
    // Initialised from dir and so declared after it. The Bookmark folder is not created here; the
    // first save has to make it.
    const fs::path archive = dir / "Bookmark" / "bookmark";
    const fs::path cloudArchive = dir / "Bookmark" / "bookmarkCloud";
};

TEST_F(BookmarkTest, MissingArchivesGiveEmptyTablesAndTheFirstSaveCreatesThem) {
    Bookmark store(archive);
    EXPECT_FALSE(store.restoreBookmarkWithKey("/anything"));
    EXPECT_FALSE(store.restoreCloudBookmarkWithKey("abc"));
    const auto a = song("a.mp3");
    store.setURL(a);
    store.setCloudURL(a, "ABC");
    store.saveBookmarksIfNeed();

    // In this table the key is the path itself, so the line shows the path twice.
    EXPECT_EQ(readByPython(archive), a.string() + " " + a.string() + "\n");
    // Set as "ABC" but stored as "abc".
    EXPECT_EQ(readByPython(cloudArchive), "abc " + a.string() + "\n");
    const Bookmark reloaded(archive);
    EXPECT_EQ(reloaded.restoreBookmarkWithKey(a.string()), a);
    EXPECT_EQ(reloaded.restoreCloudBookmarkWithKey("abc"), a);
}

TEST_F(BookmarkTest, AddingAFileAgainKeepsOneEntryWithTheNewerBookmark) {
    Bookmark store(archive);
    const auto a = song("a.mp3");
    store.setURL(a);
    // Another file takes the path; the first keeps its inode elsewhere.
    fs::rename(a, dir / "first.mp3");
    song("a.mp3");
    store.setURL(a);
    store.saveBookmarks();
    EXPECT_EQ(loadBookmarkArchive(archive).size(), 1u);

    // Only the newer bookmark follows the newer file's rename.
    fs::rename(a, dir / "music" / "renamed.mp3");
    // The first file now lies outside the music folder, so the older bookmark would have resolved
    // to nothing here.
    EXPECT_EQ(store.restoreBookmarkWithKey(a.string()), dir / "music" / "renamed.mp3");
}

TEST_F(BookmarkTest, RestoringFollowsARenameInPlaceButNotAMoveOrADeletion) {
    Bookmark store(archive);
    const auto renamed = song("renamed.mp3");
    const auto moved = song("moved.mp3");
    const auto deleted = song("deleted.mp3");
    for (const auto& file : {renamed, moved, deleted}) store.setURL(file);
    fs::rename(renamed, dir / "music" / "new name.mp3");
    fs::create_directories(dir / "elsewhere");
    // Name and inode stay the same and only the folder changes, yet the bookmark must not follow.
    fs::rename(moved, dir / "elsewhere" / "moved.mp3");
    fs::remove(deleted);

    EXPECT_EQ(store.restoreBookmarkWithKey(renamed.string()), dir / "music" / "new name.mp3");
    EXPECT_FALSE(store.restoreBookmarkWithKey(moved.string()));
    EXPECT_FALSE(store.restoreBookmarkWithKey(deleted.string()));
}

TEST_F(BookmarkTest, AFileThatCannotBeBookmarkedChangesNothing) {
    Bookmark store(archive);
    // No bookmark can be made of a missing file, so the setters add no entry, not even one without
    // data.
    store.setURL(dir / "music" / "missing.mp3");
    store.setCloudURL(dir / "music" / "missing.mp3", "h");
    store.saveBookmarks();
    EXPECT_EQ(loadBookmarkArchive(archive).size(), 0u);
    EXPECT_EQ(loadBookmarkArchive(cloudArchive).size(), 0u);
}

TEST_F(BookmarkTest, CloudKeysAreLowerCased) {
    Bookmark store(archive);
    const auto a = song("a.mp3");
    store.setCloudURL(a, "ABCdef");
    EXPECT_EQ(store.restoreCloudBookmarkWithKey("abcdef"), a);
    // The key is lower-cased on lookup as well as on storing, so both spellings reach the entry
    // "abcdef".
    EXPECT_EQ(store.restoreCloudBookmarkWithKey("ABCDEF"), a);
    EXPECT_FALSE(store.restoreBookmarkWithKey("abcdef")) << "the tables are apart";
}

TEST_F(BookmarkTest, AnOlderKeyWrittenAsAFileURLIsFoundByItsPath) {
    const auto a = song("a b.mp3");
    const auto b = song("b.mp3");
    plat::Dictionary table;
    // The table is written by hand because setURL stores plain paths as keys. The lookup by path
    // has to match the percent-encoded form too: the key ending in "a%20b.mp3" is found by the
    // path ending in "a b.mp3".
    table.set("file://" + (dir / "music").string() + "/a%20b.mp3", *createBookmarkData(a));
    table.set("file://" + b.string(), *createBookmarkData(b));
    ASSERT_TRUE(saveBookmarkArchive(archive, table));

    const Bookmark store(archive);
    EXPECT_EQ(store.restoreBookmarkWithKey(a.string()), a);
    // The key still matches, but the bookmark behind it no longer resolves.
    fs::remove(b);
    EXPECT_FALSE(store.restoreBookmarkWithKey(b.string()));
}

TEST_F(BookmarkTest, FailedResolutionsAreLoggedOnlyOnTheFallbackAndCloudPaths) {
    const auto plain = song("plain.mp3");
    const auto byURL = song("url.mp3");
    const auto cloud = song("cloud.mp3");
    plat::Dictionary table;
    // The first entry is found directly by its path, the second only through the fallback to file
    // URLs; the two ways differ in what they log.
    table.set(plain.string(), *createBookmarkData(plain));
    table.set("file://" + byURL.string(), *createBookmarkData(byURL));
    ASSERT_TRUE(saveBookmarkArchive(archive, table));
    Bookmark store(archive);
    store.setCloudURL(cloud, "hash");
    // Removed after the bookmarks were made, so the entries are found and it is their resolution
    // that fails.
    for (const auto& file : {plain, byURL, cloud}) fs::remove(file);

    test::CapturedLog log;
    ASSERT_TRUE(log.opened());
    // The two silent cases: a key that was never stored, and a direct match whose file is gone.
    EXPECT_FALSE(store.restoreBookmarkWithKey("/never/stored.mp3"));
    EXPECT_FALSE(store.restoreBookmarkWithKey(plain.string()));
    const auto quiet = log.text();
    EXPECT_EQ(quiet.find("error occured"), std::string::npos) << quiet;

    // A separate log for the cases that must report, so the count below covers nothing from the
    // quiet part.
    test::CapturedLog failures;
    ASSERT_TRUE(failures.opened());
    EXPECT_FALSE(store.restoreBookmarkWithKey(byURL.string()));
    EXPECT_FALSE(store.restoreCloudBookmarkWithKey("HASH"));
    store.saveBookmarks();
    const auto text = failures.text();
    EXPECT_NE(text.find("][Bookmark][Bookmark.cpp, "), std::string::npos);
    // Counts one line for the file URL entry and one for the cloud entry, 2 in all. Each search
    // starts one character after the last match, so no match is counted twice.
    std::size_t logged = 0;
    for (auto at = text.find("][Error:error occured:"); at != std::string::npos;
         at = text.find("][Error:error occured:", at + 1)) {
        ++logged;
    }
    EXPECT_EQ(logged, 2u);
    EXPECT_NE(text.find("][BookMarkTag]["), std::string::npos);
    EXPECT_NE(text.find("][Debug:saveBookmarks.\n"), std::string::npos);
}

TEST_F(BookmarkTest, ADamagedArchiveGivesAnEmptyTableAndKeepsOnlyBytesEntries) {
    const auto a = song("a.mp3");
    const struct {
        const char* name;
        // The first content has only the start of a binary property list, the second parses but is
        // not a dictionary, and the third is a dictionary whose value is text where bytes are
        // needed.
        std::string content;
    } cases[] = {
        {"garbage", "bplist00 and then nothing"},
        {"an array", *plat::plist::serialize(plat::Array{plat::Value("x")}, plat::plist::Format::Binary)},
        {"xml text values", *plat::plist::serialize(plat::Value{{a.string(), "not bytes"}}, plat::plist::Format::Xml)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plat::writeFileAtomically(archive, c.content));
        const Bookmark store(archive);
        EXPECT_FALSE(store.restoreBookmarkWithKey(a.string()));
    }
}

TEST_F(BookmarkTest, AnUnreadableArchiveIsLoggedAndKeptAsideBeforeTheNextSave) {
    for (const auto& sample : test::unreadablePropertyLists()) {
        SCOPED_TRACE(sample.name);
        // Clears the copies kept for the sample before, so the one examined below comes from this
        // round.
        for (const auto& copy : plat::unreadableCopiesOf(archive)) fs::remove(copy);
        ASSERT_TRUE(plat::writeFileAtomically(archive, sample.bytes));
        // The appender is shared by the whole process, so it is pointed at a temporary folder for
        // this round and closed before the folder is read and removed.
        auto& appender = applog::LogAppender::shared();
        const test::TempDir logs;
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        Bookmark store(archive);
        store.setURL(song("a.mp3"));
        store.saveBookmarks();
        appender.close();
        // The kept copy must equal the damaged bytes exactly, while the new archive holds just the
        // entry added here.
        EXPECT_EQ(test::keptUnreadableCopy(archive), sample.bytes);
        EXPECT_EQ(loadBookmarkArchive(archive).size(), 1u);
        const std::string log = test::readLogFolder(logs.path());
        EXPECT_NE(log.find(archive.string() + " is unreadable (not a property list); its bytes are kept in " +
                           archive.string() + ".unreadable-"),
                  std::string::npos)
            << log;
    }
}

TEST_F(BookmarkTest, SettingFromTwoThreadsKeepsEveryEntryAndAnArchiveThatParses) {
    Bookmark store(archive);
    std::vector<fs::path> first;
    std::vector<fs::path> second;
    // The 80 files are made before the threads start, so the threads share nothing but the store.
    for (int i = 0; i < 40; ++i) {
        first.push_back(song("first" + std::to_string(i) + ".mp3"));
        second.push_back(song("second" + std::to_string(i) + ".mp3"));
    }
    auto adder = [&store](const std::vector<fs::path>& files) {
        for (const auto& file : files) {
            store.setURL(file);
            // Saving after each addition lets the saves of one thread overlap the additions of the
            // other.
            store.saveBookmarks();
        }
    };
    // std::thread copies its arguments unless they are wrapped, so std::cref passes the lists by
    // reference; they outlive both threads, which are joined below.
    std::thread one(adder, std::cref(first));
    std::thread two(adder, std::cref(second));
    one.join();
    two.join();

    const Bookmark reloaded(archive);
    for (const auto* files : {&first, &second}) {
        for (const auto& file : *files) EXPECT_EQ(reloaded.restoreBookmarkWithKey(file.string()), file);
    }
    const auto listed = readByPython(archive);
    // One line per entry, 40 from each thread, and no file name contains a line break.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 80);
}

TEST(BookmarkShared, TheSharedStoreUsesTheBookmarkFolder) {
    const auto& shared = Bookmark::shared();
    EXPECT_EQ(shared, Bookmark::shared());
    const test::TempDir dir;
    std::ofstream(dir / "a.mp3") << "a";
    shared->setCloudURL(dir / "a.mp3", "SharedKey");
    shared->saveBookmarksIfNeed();
    // The suffix is added to the text and not as a path component: bookmarkDirectory() gives the
    // path of the archive, and the cloud archive lies beside it.
    const auto table = loadBookmarkArchive(DirectoryManager::bookmarkDirectory().string() + "Cloud");
    EXPECT_TRUE(table.contains("sharedkey"));
}

}  // namespace
