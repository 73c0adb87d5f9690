#include "library/bookmark/Bookmark.h"
#include "library/bookmark/BookmarkArchive.h"
#include "library/bookmark/BookmarkData.h"
#include "platform/files/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The seed corpus of BookmarkArchiveFuzz: archives and a record as the store
// writes them. Their device and inode numbers belong to the machine that
// wrote them, so the committed seeds are only checked to read back;
// PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew into the source tree.
TEST(BookmarkFuzzSeeds, CommittedSeedsReadBackAsTheStoreWroteThem) {
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(PLIMO_SOURCE_DIR) / "fuzz" / "corpus" / "BookmarkArchiveFuzz";
    if (std::getenv("PLIMO_WRITE_FUZZ_SEEDS")) {
        const test::TempDir dir;
        for (const char* name : {"a.mp3", "b c.flac"}) std::ofstream(dir / name) << name;
        Bookmark store(dir / "bookmark");
        store.setURL(dir / "a.mp3");
        store.setURL(dir / "b c.flac");
        store.setCloudURL(dir / "a.mp3", "0123456789ABCDEF0123456789ABCDEF");
        store.saveBookmarks();
        fs::create_directories(corpus);
        fs::copy_file(dir / "bookmark", corpus / "local-archive", fs::copy_options::overwrite_existing);
        fs::copy_file(dir / "bookmarkCloud", corpus / "cloud-archive", fs::copy_options::overwrite_existing);
        const auto record = createBookmarkData(dir / "a.mp3");
        ASSERT_TRUE(record);
        ASSERT_TRUE(plat::writeFileAtomically(corpus / "record", std::string(record->begin(), record->end()), 0644));
    }
    EXPECT_EQ(loadBookmarkArchive(corpus / "local-archive").size(), 2u);
    EXPECT_EQ(loadBookmarkArchive(corpus / "cloud-archive").size(), 1u);
    const auto record = plat::readWholeFile(corpus / "record");
    ASSERT_TRUE(record);
    // The file it names is gone, so it reads but finds nothing.
    const auto resolution = resolveBookmarkData(plat::Bytes(record->begin(), record->end()));
    EXPECT_EQ(resolution.error.rfind("no file at ", 0), 0u) << resolution.error;
}
