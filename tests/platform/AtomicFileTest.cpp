/*
 * Checks that a file is replaced whole or not at all: its mode, its longest name, the sync of its
 * folder, and what a killed writer leaves. To see folder syncs the program defines its own fsync,
 * which counts and then calls the real one. The kill test starts this same program again as a
 * child that runs only the saver test, tells it the folder through an environment variable, and
 * kills it at varying moments. Temporaries left behind are recognised by name and swept, except
 * those whose writer still holds a lock.
 */
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

// Only grows, and other tests add to it, so a test compares it with a value taken beforehand.
std::atomic<int> gFolderSyncs{0};

// Permission bits only. A file that cannot be examined gives 0, which none of the expected modes
// equals.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

// Counts syncs of folders made anywhere in this test program, then syncs.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    // Looks for the next definition after this program's own; a plain call to fsync here would
    // call itself without end. The lookup is done once and kept.
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) ++gFolderSyncs;
    return real(fd);
}

TEST(AtomicFile, TheFolderIsSyncedAfterTheRenameSoTheNewNameLasts) {
    test::TempDir dir;
    // Exactly one more is expected: syncs of the file itself are not counted, as its descriptor is
    // no folder.
    const int before = gFolderSyncs;
    ASSERT_TRUE(plat::writeFileAtomically(dir / "a.plist", "data"));
    EXPECT_EQ(gFolderSyncs, before + 1);
    EXPECT_EQ(plat::readWholeFile(dir / "a.plist"), "data");
}

TEST(AtomicFile, WritesWithTheAskedModeWhateverTheUmask) {
    const test::TempDir dir;
    // Under this mask a plain create with 0644 would give 0600, since 0644 without the bits of 077
    // is 0600. The mask belongs to the whole process, so it is put back straight after the write.
    const mode_t previous = ::umask(077);
    EXPECT_TRUE(plat::writeFileAtomically(dir / "shared", "a", 0644));
    ::umask(previous);
    // With no mode given the file is readable and writable by its owner alone.
    EXPECT_TRUE(plat::writeFileAtomically(dir / "private", "secret"));
    EXPECT_EQ(modeOf(dir / "shared"), 0644u);
    EXPECT_EQ(modeOf(dir / "private"), 0600u);
    EXPECT_EQ(plat::readWholeFile(dir / "private"), "secret");

    // Replacing keeps the new mode, not the old file's.
    EXPECT_TRUE(plat::writeFileAtomically(dir / "shared", "b"));
    EXPECT_EQ(modeOf(dir / "shared"), 0600u);
}

// The temporary's infix must not push a name that fits past the limit.
TEST(AtomicFile, SavesNamesUpToTheLongestAFolderTakes) {
    test::TempDir dir;
    // A temporary ending such as ".saving-Ab12Z9" is 14 bytes long: 240 + 14 = 254 still fits in
    // 255, while 242 + 14 = 256 is the first length that does not. 255 is the longest name itself.
    for (const std::size_t length : {std::size_t{240}, std::size_t{242}, std::size_t{255}}) {
        const auto path = dir.path() / std::string(length, 'n');
        EXPECT_TRUE(plat::writeFileAtomically(path, "lyric")) << length << " bytes";
        EXPECT_EQ(plat::readWholeFile(path), std::optional<std::string>("lyric")) << length << " bytes";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "no temporary is left";
    EXPECT_FALSE(plat::writeFileAtomically(dir.path() / std::string(256, 'n'), "lyric"));
}

TEST(AtomicFile, FailsWithoutLeavingATemporaryFile) {
    const test::TempDir dir;
    EXPECT_TRUE(plat::writeFileAtomically(dir / "file", "x"));
    // "file" is a regular file, so nothing can be created below it; the count of 1 then shows that
    // the attempt left nothing beside it.
    EXPECT_FALSE(plat::writeFileAtomically(dir / "file" / "below", "y"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

namespace {

constexpr const char* kSaverFolder = "PLIMO_ATOMIC_SAVER_FOLDER";

// What a saver in the loop below writes: large enough that a kill often
// lands mid-write, and telling each save apart.
std::string savedContent(int round) { return std::string(1 << 20, static_cast<char>('a' + round % 26)); }

// A save is one letter repeated 1048576 times, so a short file or a mix of two rounds fails. The
// size is compared first, which keeps front() from being called on empty content.
bool isWholeSave(const std::string& content) {
    return content.size() == (1u << 20) && content.find_first_not_of(content.front()) == std::string::npos;
}

std::vector<std::filesystem::path> temporariesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (plat::isTemporaryName(entry.path().filename().string())) found.push_back(entry.path());
    }
    return found;
}

}  // namespace

TEST(AtomicFile, TemporaryNamesAreOursAlone) {
    EXPECT_TRUE(plat::isTemporaryName("config.plist.saving-Ab12Z9"));
    // In turn: no ending, no infix, five characters instead of six, no file name in front, text
    // after the ending, and a dash among the six characters.
    for (const char* name : {"config.plist", "config.plist.Ab12Z9", "config.plist.saving-Ab12Z", ".saving-Ab12Z9",
                             "config.plist.saving-Ab12Z9.mp3", "notes.saving-Ab-2Z9"}) {
        EXPECT_FALSE(plat::isTemporaryName(name)) << name;
    }
}

TEST(AtomicFile, StartRemovesOnlyStaleTemporariesOfOurOwn) {
    const test::TempDir home;
    std::filesystem::create_directories(home / "Preferences" / "deep");
    ASSERT_TRUE(plat::writeFileAtomically(home / "Preferences" / "config.plist", "real"));
    // Sits two folders down, so the sweep has to go into subfolders to find it.
    const auto stale = home / "Preferences" / "deep" / "config.plist.saving-Ab12Z9";
    const auto live = home / "Preferences" / "config.plist.saving-Xy34W8";
    const auto notOurs = home / "Preferences" / "song.mp3.Ab12Z9";
    for (const auto& path : {stale, live, notOurs}) ASSERT_TRUE(plat::writeFileAtomically(path, "half"));
    // A writer still at work holds its file locked.
    const plat::FileDescriptor writer(::open(live.c_str(), O_RDWR | O_CLOEXEC));
    // The lock lasts as long as this descriptor stays open, so `writer` must outlive the sweep
    // below.
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);

    EXPECT_EQ(plat::removeStaleTemporaries(home.path()), std::vector<std::filesystem::path>{stale});
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(notOurs));
    EXPECT_EQ(plat::readWholeFile(home / "Preferences" / "config.plist"), "real");
}

// Runs only as the child of the next test: saves until it is killed.
TEST(AtomicFileSaver, SavesUntilKilled) {
    const char* folder = std::getenv(kSaverFolder);
    if (!folder) GTEST_SKIP() << "runs only as the saver that the next test starts and kills";
    // The parent waits for this word before it starts its pause. The flush is needed because
    // output to a pipe is held in a buffer, and this process never ends normally.
    std::printf("saving\n");
    std::fflush(stdout);
    const auto file = std::filesystem::path(folder) / "config.plist";
    for (int round = 0;; ++round) plat::writeFileAtomically(file, savedContent(round));
}

TEST(AtomicFile, KillsMidSaveLeaveTemporariesThatTheNextStartRemoves) {
    const test::TempDir home;
    // The path of the running test program, so the child is the same build.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    // The fixed seed gives the same pauses in each run, from 0 to 30 ms; where in a save the kill
    // lands still varies.
    std::mt19937 generator(5);
    std::uniform_int_distribution<int> pause(0, 30);
    std::size_t leftBehind = 0;
    // A kill that lands between two saves leaves nothing behind, and on a
    // loaded machine a saver may not even have run between its "saving" and
    // the kill: go on killing until one has landed mid-save.
    for (int kill = 0; kill < 30 || (leftBehind == 0 && kill < 300); ++kill) {
        test::ChildProcess saver({self.string(), "--gtest_filter=AtomicFileSaver.SavesUntilKilled"},
                                 {std::string(kSaverFolder) + "=" + home.path().string()});
        ASSERT_TRUE(saver.readUntil("saving", test::scaled(std::chrono::seconds(30)))) << saver.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(generator)));
        ASSERT_TRUE(saver.signal(SIGKILL));
        ASSERT_TRUE(saver.waitForEnd(test::scaled(std::chrono::seconds(30))));
        // Counted afresh, not added up: earlier leftovers are still in the folder, so this is the
        // total over all kills so far.
        leftBehind = temporariesIn(home.path()).size();
    }
    // Without the sweep these stay for good.
    EXPECT_GT(leftBehind, 0u);
    EXPECT_EQ(plat::removeStaleTemporaries(home.path()).size(), leftBehind);
    EXPECT_TRUE(temporariesIn(home.path()).empty());
    const auto saved = plat::readWholeFile(home / "config.plist");
    // The file may be missing if no child lived to finish its first save. If it exists it must be
    // one complete round.
    if (saved) {
        EXPECT_TRUE(isWholeSave(*saved));
    }
}
