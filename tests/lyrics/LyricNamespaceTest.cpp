/*
 * Checks the lyric lookup's offline path against the real route table, as one check spread over
 * two processes. The second test starts this same binary again under unshare -n, with an
 * environment variable set and a filter naming the first test, which does the lookups there. In an
 * ordinary run the first test skips itself, and the second skips without root or a working
 * unshare.
 */
#include "LyricServer.h"

#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* kInsideNamespace = "PLIMO_LYRIC_TEST_IN_NETNS";

// Runs in a network namespace of its own, without any route: the real
// route-table check must find the network down, so the lookup answers from
// the lyric folder without trying to send anything.
TEST(LyricOffline, RealRouteCheckWithoutDefaultRoute) {
    if (!std::getenv(kInsideNamespace)) GTEST_SKIP() << "runs only inside the namespace that the next test makes";
    ASSERT_EQ(plat::Reachability::shared().status(), plat::Reachability::kNotReachable);
    const test::TempDir folder;
    const test::ScopedLyricAddresses addresses(test::loopbackUrl(test::closedPort(), "search"), "");
    const LyricRequestServices services{folder.path(), test::requesterFileDownload(5), 5};
    plat::writeFileAtomically(folder / "H.zql", R"({"content":"U0FWRUQ=","offset":3,"contenttype":2})");
    const auto saved = test::runLyricLookup(services, "song", 100, "H", true);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].content, "U0FWRUQ=");
    EXPECT_FALSE(saved[0].error);
    const auto none = test::runLyricLookup(services, "song", 100, "OTHER", true);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].content);
    EXPECT_FALSE(none[0].error);
    // A hash with no saved file still yields one record, with neither content nor error and type
    // -1.
    EXPECT_EQ(none[0].type, -1);
}

TEST(LyricOffline, RealRouteCheckInsideNetworkNamespace) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace with unshare -n needs root";
    if (test::runProcess({"unshare", "-n", "true"}).exitCode != 0) {
        GTEST_SKIP() << "unshare -n cannot make a network namespace here";
    }
    // Resolved here, since /proc/self/exe handed to unshare would lead to unshare's own binary.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    test::ChildProcess child(
        {"unshare", "-n", self.string(), "--gtest_filter=LyricOffline.RealRouteCheckWithoutDefaultRoute"},
        {std::string(kInsideNamespace) + "=1"});
    ASSERT_TRUE(child.started());
    child.readUntil("[  PASSED  ]", std::chrono::seconds(60));
    const auto ending = child.waitForEnd(std::chrono::seconds(60));
    ASSERT_TRUE(ending) << child.output();
    EXPECT_EQ(ending->exitCode, 0) << child.output();
    // A skipped test also exits with 0, so the count of passed tests shows that the check really
    // ran.
    EXPECT_NE(child.output().find("[  PASSED  ] 1 test"), std::string::npos) << child.output();
}

}  // namespace
