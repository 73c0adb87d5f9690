/*
 * Checks how a music library property list is read and how the manager turns it into song
 * dictionaries. The fixture puts PLIMO_HOME in a temporary folder, writes a library file and
 * starts a scan, then runs the main run loop until `getAllItems` shows the result. The database of
 * the base fixture supplies the hashes a scan looks up. A library file has to be written before
 * the scan that should see it, and a stored hash before the scan that should carry it. The seed
 * test at the end needs none of this and parses committed files from the source tree.
 */
#include "LibraryFixture.h"
#include "library/db/SongAndHashBLL.h"
#include "library/musiclibrary/iTunesLibraryManager.h"

#include "platform/files/PropertyListFile.h"
#include "platform/graphics/Image.h"
#include "platform/musiclibrary/MusicLibrary.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "support/GeneratedMedia.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The fixed numbers and the singer come back in the dictionaries the scan test expects, so a
// change here must be made there too. Neither sort key is set, which lets a test add them one by
// one.
plat::Value song(const std::string& path, const std::string& title) {
    return plat::Value{{"Kind", 2},    {"Location", path},  {"Title", title}, {"ArtistName", "Singer"},
                       {"Size", 1000}, {"TotalTime", 2000}, {"BitRate", 128}};
}

// The database fixture is the base because scanned songs carry the hash stored for their path.
class MusicLibraryTest : public test::LibraryDatabaseFixture {
protected:
    // A failed ASSERT returns from this helper only, so the calling test goes on and is reported
    // as failed. The macro also requires the function to return void.
    void writeLibrary(plat::Array items) {
        ASSERT_TRUE(
            plat::plist::writeFile(plat::MusicLibrary::libraryFile(), plat::Value{{"Items", std::move(items)}}));
    }
    // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file is closed before the caller opens the library.
    void writeRaw(const std::string& bytes) { std::ofstream(plat::MusicLibrary::libraryFile()) << bytes; }
    // The handler writes to a local by reference, so this relies on `getAllItems` calling it
    // before returning. The pair holds the items and the error separately, as both can be set at
    // once.
    static std::pair<std::optional<plat::Array>, std::optional<plat::Error>> allItems(const iTunesLibraryManager& m) {
        std::pair<std::optional<plat::Array>, std::optional<plat::Error>> result;
        m.getAllItems([&](const auto& items, const auto& error) { result = {items, error}; });
        return result;
    }
    // Missing items are not the same as zero items: with `count` 0 this still waits until a scan
    // has delivered an empty array.
    static bool waitForSongs(const iTunesLibraryManager& m, std::size_t count) {
        return plat::RunLoop::main().runUntil(
            [&] {
                const auto items = allItems(m).first;
                return items && items->size() == count;
            },
            test::scaled(10s));
    }

    // Declared before `plimoHome`, which takes its path. Members are destroyed in reverse, so the
    // environment object goes before the folder does.
    test::TempDir home;
    test::ScopedEnv plimoHome{"PLIMO_HOME", home.path().string()};
};

}  // namespace

TEST_F(MusicLibraryTest, OpeningAnswersTheFileItemsAnEmptyLibraryOrAnError) {
    plat::Error error;
    auto library = plat::MusicLibrary::open("1.0", &error);
    ASSERT_TRUE(library) << "no file: an empty library";
    EXPECT_TRUE(library->allMediaItems().empty());

    // The first item fills every field the checks below read; the second leaves out location and
    // artist to show that both stay unset rather than become empty values. The size of 5000000000
    // is above 4294967295, so it would not survive a 32-bit field.
    writeLibrary({plat::Value{{"Kind", 2},
                              {"Location", "/m/a.mp3"},
                              {"Title", "T"},
                              {"SortTitle", "S"},
                              {"ArtistName", "N"},
                              {"ArtistSortName", "SN"},
                              {"Size", 5000000000ULL},
                              {"TotalTime", 180000},
                              {"BitRate", 320}},
                  plat::Value{{"Kind", 3}, {"Title", "Film"}}});
    library = plat::MusicLibrary::open("1.0", &error);
    ASSERT_TRUE(library);
    ASSERT_EQ(library->allMediaItems().size(), 2u);
    const auto& first = library->allMediaItems()[0];
    EXPECT_EQ(first.mediaKind, 2);
    EXPECT_EQ(first.location, fs::path("/m/a.mp3"));
    EXPECT_EQ(first.sortTitle, "S");
    ASSERT_TRUE(first.artist);
    EXPECT_EQ(first.artist->sortName, "SN");
    EXPECT_EQ(first.fileSize, 5000000000ULL);
    EXPECT_EQ(first.totalTime, 180000u);
    EXPECT_EQ(first.bitrate, 320u);
    EXPECT_FALSE(library->allMediaItems()[1].location);
    EXPECT_FALSE(library->allMediaItems()[1].artist);

    // The valid file is still in place, so the version string alone causes this refusal.
    EXPECT_FALSE(plat::MusicLibrary::open("2.0", &error));
    EXPECT_EQ(error.domain(), plat::MusicLibrary::kErrorDomain);
    // Four kinds of damage: XML cut off inside a key, text that is no property list, a root that
    // is an array instead of a dictionary, and an item that is a string instead of a dictionary.
    for (const std::string damaged : {"<?xml version=\"1.0\"?><plist><dict><key>Items", "not a list",
                                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
                                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Items</key>"
                                      "<array><string>x</string></array></dict></plist>"}) {
        SCOPED_TRACE(damaged);
        writeRaw(damaged);
        // Without the reset, the domain left by the previous round could satisfy the checks below.
        error = {};
        EXPECT_FALSE(plat::MusicLibrary::open("1.0", &error));
        EXPECT_EQ(error.domain(), plat::MusicLibrary::kErrorDomain);
        EXPECT_TRUE(error.localizedDescription());
    }
}

TEST_F(MusicLibraryTest, ArtworkIsThePictureTheItemsFileCarries) {
    const auto& cover = test::generatedMedia("cover.mp3");
    const auto& plain = test::generatedMedia("tagged.mp3");
    writeLibrary({song(cover.string(), "c"), song(plain.string(), "p")});
    // No scan is started here: a manager that has only been constructed must already answer for
    // artwork.
    const iTunesLibraryManager manager(home / "Music");
    const auto image = manager.getImageFromMediaFileURL(cover);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 32);
    EXPECT_EQ(image->size().height, 32);
    // Two different reasons for no picture: this file is listed in the library but yields none,
    // while the next path is not listed at all.
    EXPECT_FALSE(manager.getImageFromMediaFileURL(plain));
    EXPECT_FALSE(manager.getImageFromMediaFileURL(home / "not in the library.mp3"));
}

TEST_F(MusicLibraryTest, TheScanKeepsSongsWithALocationAsDictionaries) {
    // Stored before the scan so that it can be picked up. The other song has no record, and its
    // hash is expected as an empty string.
    SongAndHashBLL().setHash("HASHED", "/music/b.flac");
    plat::Value untitled{{"Kind", 2},          {"Location", "/music/b.flac"},
                         {"Title", "B title"}, {"Size", 7},
                         {"TotalTime", 8},     {"BitRate", 9}};
    // Has both plain and sort names, so the expected dictionary proves that the sort names win.
    // The `untitled` item has only a title and no artist, which gives the plain title and an empty
    // singer.
    plat::Value sorted = song("/music/a.mp3", "A title");
    sorted.set("SortTitle", "A sort");
    sorted.set("ArtistSortName", "Singer sort");
    // Of five items two remain: kinds 3 and 4 are dropped despite their locations, and the last
    // one is dropped for lacking a location. The remaining two keep their order in the file.
    writeLibrary({plat::Value{{"Kind", 3}, {"Location", "/music/film.mp4"}, {"Title", "Film"}},
                  plat::Value{{"Kind", 4}, {"Location", "/music/cast.mp3"}, {"Title", "Podcast"}}, sorted, untitled,
                  plat::Value{{"Kind", 2}, {"Title", "No location"}}});
    iTunesLibraryManager manager(home / "Music");
    // Before the first scan the items are unset, which a caller can tell from a library scanned
    // and found empty.
    const auto before = allItems(manager);
    EXPECT_FALSE(before.first);
    EXPECT_FALSE(before.second);

    manager.initItunesSongs();
    ASSERT_TRUE(waitForSongs(manager, 2));
    const plat::Array expected{
        plat::Value{{"songName", "A sort"},
                    {"singerName", "Singer sort"},
                    {"hash", ""},
                    {"size", 1000},
                    {"duration", 2000},
                    {"bitrate", 128},
                    {"ext", "mp3"},
                    {"path", "/music/a.mp3"}},
        plat::Value{{"songName", "B title"},
                    {"singerName", ""},
                    {"hash", "HASHED"},
                    {"size", 7},
                    {"duration", 8},
                    {"bitrate", 9},
                    {"ext", "flac"},
                    {"path", "/music/b.flac"}},
    };
    EXPECT_EQ(allItems(manager).first, expected);
    EXPECT_FALSE(allItems(manager).second);
}

TEST_F(MusicLibraryTest, AFailedOpeningKeepsTheItemsAndItsErrorOutlivesALaterScan) {
    writeLibrary({song("/music/a.mp3", "a")});
    iTunesLibraryManager manager(home / "Music");
    manager.initItunesSongs();
    ASSERT_TRUE(waitForSongs(manager, 1));

    writeRaw("damaged");
    manager.iTunesLibraryFolderDidUpdate();
    ASSERT_TRUE(
        plat::RunLoop::main().runUntil([&] { return allItems(manager).second.has_value(); }, test::scaled(10s)));
    // The failed opening sets the error but leaves the one item of the earlier scan, so both are
    // present together.
    EXPECT_EQ(allItems(manager).first->size(), 1u);

    writeLibrary({song("/music/a.mp3", "a"), song("/music/b.mp3", "b")});
    // Items are there already: the first scan is not run again.
    manager.initItunesSongs();
    manager.iTunesLibraryFolderDidUpdate();
    // The second song can only come from the update call, and its arrival shows that an earlier
    // error does not block later scans.
    ASSERT_TRUE(waitForSongs(manager, 2));
    EXPECT_EQ(allItems(manager).second->domain(), plat::MusicLibrary::kErrorDomain);
}

TEST_F(MusicLibraryTest, OnlyChangesBelowTheMediaFolderRescan) {
    const test::ScopedEnv music("XDG_MUSIC_DIR", (home / "Music").string());
    const fs::path media = iTunesLibraryManager::defaultMediaFolder();
    EXPECT_EQ(media, home / "Music" / "iTunes" / "iTunes Media");
    // Created before `init`, because a media folder that is missing then is not watched.
    fs::create_directories(media / "Music");
    writeLibrary({song("/music/a.mp3", "a")});
    iTunesLibraryManager manager;
    manager.init();
    ASSERT_TRUE(waitForSongs(manager, 1));
    // The file now lists two songs while the manager still holds one, so the count tells whether a
    // scan has run.
    writeLibrary({song("/music/a.mp3", "a"), song("/music/b.mp3", "b")});

    // Neither a file elsewhere in Music, nor a report for the media folder
    // itself or for a sibling whose name begins like it, scans again.
    std::ofstream(home / "Music" / "elsewhere.mp3") << "x";
    // The second path is ".../iTunes Media Backup/x": it starts with the media folder's text but
    // lies outside it, so a plain string prefix test would wrongly accept it.
    for (const fs::path& path : {media, fs::path(media.string() + " Backup") / "x", home / "Music"})
        plat::NotificationCenter::defaultCenter().post("DirectoryManagerObserveFileChangeNotification", {},
                                                       plat::Value{{"path", path.string()}});
    // The condition is never true, so the loop runs for the whole 1500 ms and gives an unwanted
    // scan time to show itself.
    plat::RunLoop::main().runUntil([] { return false; }, 1500ms);
    EXPECT_EQ(allItems(manager).first->size(), 1u);

    std::ofstream(media / "Music" / "new.mp3") << "x";
    EXPECT_TRUE(waitForSongs(manager, 2));
}

TEST_F(MusicLibraryTest, AMediaFolderThatDoesNotExistIsNotWatched) {
    const test::ScopedEnv music("XDG_MUSIC_DIR", (home / "Music").string());
    // Opened before the manager exists, so that a message from `init` would be captured.
    test::CapturedLog log;
    ASSERT_TRUE(log.opened());
    iTunesLibraryManager manager;
    manager.init();
    // With no library file the opening gives an empty library, so the scan ends with zero songs.
    ASSERT_TRUE(waitForSongs(manager, 0));
    plat::RunLoop::main().runUntil([] { return false; }, 200ms);
    // Reading closes the appender, so it has to come after the extra wait for late messages.
    const std::string text = log.text();
    EXPECT_EQ(text.find("cannot watch"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(iTunesLibraryManager::defaultMediaFolder()));
}

TEST(MusicLibraryFuzzSeeds, CommittedSeedsReadAsTheirNamesSay) {
    const fs::path corpus = fs::path(PLIMO_SOURCE_DIR) / "fuzz" / "corpus" / "MusicLibraryFuzz";
    // Binary mode keeps the bytes as committed, and parsing goes straight from memory without the
    // library file's location.
    const auto open = [&](const char* name) {
        std::ifstream in(corpus / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        plat::Error error;
        return plat::MusicLibrary::fromPropertyList(bytes, &error);
    };
    // Both files must parse to the same number of items.
    for (const char* name : {"library.xml", "library.bin"}) {
        const auto library = open(name);
        ASSERT_TRUE(library) << name;
        EXPECT_EQ(library->allMediaItems().size(), 5u);
    }
    ASSERT_TRUE(open("empty.xml"));
    EXPECT_FALSE(open("no-dictionary-item.xml"));
}
