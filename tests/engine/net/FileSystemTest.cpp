/*
 * Checks the path helpers on plain strings, then the directory and file wrappers on a real
 * temporary directory. The wrappers answer with a bool, and each disk test builds on the state its
 * earlier steps left, so the order of its lines matters.
 */
#include "engine/net/common/FileSystem.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A parent keeps its trailing slash. A slash at the end of the input is ignored and a run of
// slashes acts as one, so "/a//b" gives "/a/". The root is its own parent, and backslashes do not
// separate.
TEST(FileSystemTest, ParentPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/c", "/a/b/"},
        {"/a/b/c/", "/a/b/"},
        {"/a//b", "/a/"},
        {"/", "/"},
        {"//a", "/"},
        {"a/b", "a/"},
        {"name", ""},
        {"", ""},
        {"\\\\server\\share", ""},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(common::GetParentPath(path), parent) << path;
}

// Only a dot in the last component counts, and a colon ends that component as a slash does. The
// lossless test ignores case but needs the dot, so "flac" fails.
TEST(FileSystemTest, ExtensionAndLossless) {
    const std::pair<std::string, std::string> extensions[] = {
        {"/m/song.flac", ".flac"}, {"/m.d/song", ""}, {"a.b:c", ""}, {"song.", "."}, {"x.tar.gz", ".gz"}, {"", ""},
    };
    for (const auto& [path, extension] : extensions) EXPECT_EQ(common::GetExtension(path), extension) << path;

    const std::pair<std::string, bool> lossless[] = {
        {"a.APE", true}, {"a.flac", true}, {"b/a.Fla", true}, {"a.mp3", false}, {"flac", false}, {"a.flac.mp3", false},
    };
    for (const auto& [path, expected] : lossless) EXPECT_EQ(common::IsLosslessFile(path), expected) << path;
}

TEST(FileSystemTest, CreateDirectoriesMakesEveryMissingLevel) {
    test::TempDir dir;
    const std::string nested = (dir / "a" / "b" / "c").string() + "/";
    EXPECT_TRUE(common::CreateDirectories(nested));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
    EXPECT_TRUE(common::CreateDirectories(nested)) << "existing path";

    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(common::CreateDirectories((dir / "file" / "sub").string())) << "a file is in the way";
}

TEST(FileSystemTest, PosixWrappers) {
    test::TempDir dir;
    const std::string folder = (dir / "f").string();
    EXPECT_TRUE(common::MakeDirectory(folder));
    EXPECT_FALSE(common::MakeDirectory(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::owner_all,
              std::filesystem::perms::owner_all);

    const std::string file = folder + "/x";
    std::ofstream(file) << "x";
    // A time 1000 seconds after the epoch lets the touch show without sleeping until the clock
    // moves on.
    utimbuf old{1000, 1000};
    ASSERT_EQ(::utime(file.c_str(), &old), 0);
    EXPECT_TRUE(common::TouchFile(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, 1000);

    EXPECT_TRUE(common::RenameFile(file, folder + "/y"));
    EXPECT_FALSE(common::PathExists(file));
    EXPECT_TRUE(common::PathExists(folder + "/y"));
    EXPECT_FALSE(common::RemoveDirectory(folder)) << "not empty";
    EXPECT_TRUE(common::DeleteFile(folder + "/y"));
    EXPECT_FALSE(common::DeleteFile(folder + "/y"));
    EXPECT_TRUE(common::RemoveDirectory(folder));
    // The folder is gone by now, so the touch cannot succeed by creating the file either.
    EXPECT_FALSE(common::TouchFile(file));
}

}  // namespace
