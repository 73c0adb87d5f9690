/*
 * Checks that a lock file admits one holder at a time, and that the lock and socket paths land in
 * the runtime folder only when that folder belongs to the user alone. The first two tests drive
 * the lock object on a file in a temporary folder; the other two ask for the path under chosen
 * environments. ScopedEnv objects set the variables, so a path has to be asked for while they
 * live.
 */
#include "platform/instance/InstanceLock.h"
#include "platform/instance/SingleInstance.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <vector>

using State = plat::InstanceLock::State;

TEST(InstanceLock, OneHolderAtATimeAndReleasingLetsTheNextIn) {
    const test::TempDir folder;
    const auto file = folder / "plimo.lock";
    plat::InstanceLock first(file);
    ASSERT_EQ(first.state(), State::Held) << first.why();
    {
        // Both locks belong to one process, so the conflict must also arise between two objects;
        // fcntl's F_SETLK locks, which belong to the process, would let the second one in.
        const plat::InstanceLock second(file);
        EXPECT_EQ(second.state(), State::Busy);
        EXPECT_EQ(second.why(), "");
    }
    // The object lives on to the end of the test, so the release itself, not the destructor, must
    // let the third lock in.
    first.release();
    const plat::InstanceLock third(file);
    EXPECT_EQ(third.state(), State::Held);
}

TEST(InstanceLock, AFolderThatIsMissingFailsWithTheReason) {
    const test::TempDir folder;
    const plat::InstanceLock lock(folder / "missing" / "plimo.lock");
    EXPECT_EQ(lock.state(), State::Failed);
    EXPECT_NE(lock.why().find("missing/plimo.lock: No such file"), std::string::npos) << lock.why();
}

TEST(InstanceLock, TheRuntimeFolderHoldsOneLockPerHomeAndTheHomeItsOwnWithoutIt) {
    const test::TempDir runtime;
    const test::TempDir homes;
    std::filesystem::path one, two;
    {
        const test::ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().string());
        const test::ScopedEnv home("PLIMO_HOME", (homes / "one").string());
        one = plat::SingleInstance::lockFile();
        // Two calls under one environment must agree, or two runs would lock different files.
        EXPECT_EQ(plat::SingleInstance::lockFile(), one);
    }
    {
        const test::ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().string());
        const test::ScopedEnv home("PLIMO_HOME", (homes / "two").string());
        two = plat::SingleInstance::lockFile();
    }
    EXPECT_EQ(one.parent_path(), runtime.path());
    EXPECT_TRUE(std::regex_match(one.filename().string(), std::regex(R"(plimo-[0-9a-f]{16}\.lock)"))) << one;
    EXPECT_NE(one, two);

    const test::ScopedEnv noFolder("XDG_RUNTIME_DIR", "");
    const test::ScopedEnv home("PLIMO_HOME", (homes / "one").string());
    EXPECT_EQ(plat::SingleInstance::lockFile(), homes / "one" / "plimo.lock");
    // The test never creates this folder, so asking for the path has to.
    EXPECT_TRUE(std::filesystem::is_directory(homes / "one"));
}

TEST(InstanceLock, ARuntimeFolderThatIsNotTheUsersAloneLeavesTheLockToTheHome) {
    struct Case {
        std::string name;
        std::filesystem::perms mode;
        bool ownedByAnother;
        bool used;
    };
    using std::filesystem::perms;
    // The other cases each change either the mode or the owner of the one folder that passes; 0755
    // fails although others could not write there.
    const std::vector<Case> cases{
        {"the user's, 0700", perms::owner_all, false, true},
        {"shared, 1777", perms::all | perms::sticky_bit, false, false},
        {"readable by others, 0755",
         perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec, false,
         false},
        {"another user's, 0700", perms::owner_all, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case: the others have run by then.
        if (c.ownedByAnother && ::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
        const test::TempDir runtime;
        const test::TempDir homes;
        std::filesystem::permissions(runtime.path(), c.mode);
        if (c.ownedByAnother) ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
        const test::ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().string());
        const test::ScopedEnv home("PLIMO_HOME", (homes / "one").string());
        const auto lock = plat::SingleInstance::lockFile();
        EXPECT_EQ(lock.parent_path(), c.used ? runtime.path() : homes / "one") << lock;
        // The socket has to move together with the lock, whichever folder is chosen.
        EXPECT_EQ(plat::SingleInstance::socketFile().parent_path(), lock.parent_path());
    }
}
