/*
 * Checks what becomes of a file that cannot be parsed: its bytes move to a copy beside it, a line
 * of text reports this, and only the newest copies stay. The first tests call keepUnreadableFile
 * directly; the later ones go through UserDefaults, which has to set a damaged file aside before
 * it saves over it.
 */
#include "platform/app/UserDefaults.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/UnreadableFile.h"

#include "support/TempDir.h"
#include "support/UnreadableSamples.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::string contentOf(const std::filesystem::path& file) { return plat::readWholeFile(file).value_or("<none>"); }

}  // namespace

TEST(UnreadableFile, KeepsTheBytesAsideAndOnlyTheNewestFiveCopies) {
    const test::TempDir dir;
    const auto file = dir / "config.plist";
    // A neighbour in the same directory, which must be neither counted as a copy nor removed with
    // the old ones.
    ASSERT_TRUE(plat::writeFileAtomically(dir / "other.plist", "not a copy of config.plist"));
    std::vector<std::string> lines;
    for (int run = 1; run <= 7; ++run) {
        ASSERT_TRUE(plat::writeFileAtomically(file, "damaged " + std::to_string(run)));
        lines.push_back(plat::keepUnreadableFile(file, "line 3: bad tag"));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    const auto copies = plat::unreadableCopiesOf(file);
    ASSERT_EQ(copies.size(), plat::kKeptUnreadableCopies);
    // Oldest first, the two oldest removed, none replaced by a later one even
    // within one millisecond.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Seven runs less the two removed leave runs 3 to 7, so copy 0 holds "damaged 3".
        EXPECT_EQ(contentOf(copies[i]), "damaged " + std::to_string(i + 3)) << copies[i];
        EXPECT_TRUE(copies[i].filename().string().starts_with("config.plist.unreadable-20")) << copies[i];
    }
    EXPECT_EQ(lines.back(), file.string() + " is unreadable (line 3: bad tag); its bytes are kept in " +
                                copies.back().string() + ", and the defaults are used");
    EXPECT_EQ(contentOf(dir / "other.plist"), "not a copy of config.plist");
}

TEST(UnreadableFile, SaysWhenTheFileCannotBeMovedAside) {
    const test::TempDir dir;
    // The file was never created, so the move fails and the system's error text takes the place of
    // the copy's path.
    const std::string line = plat::keepUnreadableFile(dir / "gone.plist", "not a property list");
    EXPECT_NE(line.find("gone.plist is unreadable (not a property list); it could not be moved aside: No such file"),
              std::string::npos)
        << line;
}

TEST(UnreadableFile, DefaultsStoreSetsADamagedFileAsideBeforeTheNextChangeIsSaved) {
    for (const auto& sample : test::unreadablePropertyLists()) {
        SCOPED_TRACE(sample.name);
        const test::TempDir dir;
        const auto file = dir / "defaults.plist";
        ASSERT_TRUE(plat::writeFileAtomically(file, sample.bytes));
        // Capturing starts before the store is opened and ends after it is destroyed, so a report
        // at any point between is heard.
        testing::internal::CaptureStderr();
        {
            plat::UserDefaults defaults(file);
            EXPECT_TRUE(defaults.objectForKey("PlayMode").isAbsent());
            // This saves a new file under the old name; had the damaged one not been moved by
            // then, its bytes would be lost.
            EXPECT_TRUE(defaults.setObject("PlayMode", plat::Value(1)));
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(test::keptUnreadableCopy(file), sample.bytes);
        // A second store reads the file anew, so the value comes from disk and not from memory.
        EXPECT_EQ(plat::UserDefaults(file).integerForKey("PlayMode"), 1);
        EXPECT_TRUE(said.starts_with("defaults: " + file.string() + " is unreadable (not a property list)")) << said;
        EXPECT_NE(said.find("kept in " + file.string() + ".unreadable-"), std::string::npos) << said;
        // A single newline means one report, though the store was both read and changed.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST(UnreadableFile, AMissingFileIsNoDamage) {
    const test::TempDir dir;
    plat::UserDefaults defaults(dir / "defaults.plist");
    EXPECT_TRUE(defaults.objectForKey("x").isAbsent());
    EXPECT_TRUE(plat::unreadableCopiesOf(dir / "defaults.plist").empty());
}
