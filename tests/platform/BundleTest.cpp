/*
 * Points the process-wide resource folder at a temporary one, looks files up by name and
 * extension, then puts the original folder back for whatever runs next.
 */
#include "platform/files/Bundle.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(Bundle, FindsRegularResourceFilesInTheSetFolder) {
    const auto original = plat::resourceFolder();
    EXPECT_EQ(original.filename(), "Resources");
    // The link names the running binary, so the default folder is expected beside the executable,
    // whatever the working directory.
    EXPECT_EQ(original.parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());

    test::TempDir folder;
    std::ofstream(folder / "AllViewName.plist") << "x";
    std::ofstream(folder / "README") << "x";
    // A directory with a matching name, to show that the lookup accepts only regular files.
    std::filesystem::create_directory(folder / "Folder.plist");
    plat::setResourceFolder(folder.path());

    EXPECT_EQ(plat::pathForResource("AllViewName", "plist"), folder / "AllViewName.plist");
    EXPECT_EQ(plat::pathForResource("README", ""), folder / "README");
    EXPECT_EQ(plat::pathForResource("AllViewName", "json"), std::nullopt);
    EXPECT_EQ(plat::pathForResource("Folder", "plist"), std::nullopt);

    plat::setResourceFolder(original);
    EXPECT_EQ(plat::pathForResource("AllViewName", "plist"), std::nullopt);
}
