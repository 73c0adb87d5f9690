#include "platform/AtomicFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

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
