#include "platform/files/AtomicFile.h"

#include "support/TempDir.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> gFolderSyncs{0};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

// Counts syncs of folders made anywhere in this test program, then syncs.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) ++gFolderSyncs;
    return real(fd);
}

TEST(AtomicFile, TheFolderIsSyncedAfterTheRenameSoTheNewNameLasts) {
    test::TempDir dir;
    const int before = gFolderSyncs;
    ASSERT_TRUE(plat::writeFileAtomically(dir / "a.plist", "data"));
    EXPECT_EQ(gFolderSyncs, before + 1);
    EXPECT_EQ(plat::readWholeFile(dir / "a.plist"), "data");
}

TEST(AtomicFile, WritesWithTheAskedModeWhateverTheUmask) {
    const test::TempDir dir;
    const mode_t previous = ::umask(077);
    EXPECT_TRUE(plat::writeFileAtomically(dir / "shared", "a", 0644));
    ::umask(previous);
    EXPECT_TRUE(plat::writeFileAtomically(dir / "private", "secret"));
    EXPECT_EQ(modeOf(dir / "shared"), 0644u);
    EXPECT_EQ(modeOf(dir / "private"), 0600u);
    EXPECT_EQ(plat::readWholeFile(dir / "private"), "secret");

    // Replacing keeps the new mode, not the old file's.
    EXPECT_TRUE(plat::writeFileAtomically(dir / "shared", "b"));
    EXPECT_EQ(modeOf(dir / "shared"), 0600u);
}

TEST(AtomicFile, FailsWithoutLeavingATemporaryFile) {
    const test::TempDir dir;
    EXPECT_TRUE(plat::writeFileAtomically(dir / "file", "x"));
    EXPECT_FALSE(plat::writeFileAtomically(dir / "file" / "below", "y"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
