#include "platform/AtomicFile.h"

#include "support/TempDir.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> gFolderSyncs{0};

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
