/*
 * Drives the update of the offline page package: a check reply or a direct downloadPackage call, a
 * loopback HTTPS server for the bytes, then the files, the record and the statuses that result.
 * Tests run the main loop to receive statuses and poll the disk for the stored record. A download
 * that works, or whose MD5 differs, reports no final status, so drainDownloads starts one that
 * must fail and uses its failure as a marker before the silence of the others is checked.
 */
#include "foundation/config/DefaultConfig.h"
#include "foundation/folders/DirectoryManager.h"
#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"
#include "platform/runloop/RunLoop.h"
#include "platform/value/Json.h"
#include "service/offline/OffLineUpdateProcedure.h"
#include "service/offline/PackageStatusSink.h"

#include "../ConfigSamples.h"
#include "PackageFiles.h"
#include "foundation/LogFolder.h"
#include "foundation/log/LogAppender.h"
#include "support/HttpsFolderServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace std::chrono_literals;
using offlinetest::md5HexOf;

namespace {

const std::int64_t kShippedVersion = DefaultConfig::defaultPackageVersion();

// What the sink receives: -1 when the package is current, 0 for a failed download, 1 for progress
// with the share received so far. The defaulted comparison is exact on the double, which suits the
// values compared here, 0 and 0.5.
struct Status {
    std::int64_t status;
    double progress;
    bool operator==(const Status&) const = default;
};

// The shipped package among the resources, an empty "MainPackage", the
// check's address, and a sink that records the page's statuses.
class OffLineUpdate : public testing::Test {
protected:
    // The package folder is not one of the fixture's temporary folders, so whatever an earlier
    // test left there is removed first.
    OffLineUpdate() {
        plat::setResourceFolder(resources_.path());
        std::filesystem::copy_file(PLIMO_PAGE_PACKAGE, resources_ / "Package");
        std::filesystem::remove_all(mainPackage());
        setPackageStatusSink([this](std::int64_t status, double progress) { statuses_.push_back({status, progress}); });
    }
    // The sink goes first: its lambda holds this, and a status arriving later would be pushed into
    // a destroyed vector.
    ~OffLineUpdate() override {
        setPackageStatusSink(nullptr);
        std::filesystem::remove_all(mainPackage());
    }

    static std::filesystem::path mainPackage() { return DirectoryManager::mainPackageDirectory(); }

    // Bytes and hash are passed apart so that a test can store a file that contradicts its record.
    // A failed ASSERT here leaves just this helper, not the test that called it.
    void storeDownloaded(std::int64_t version, const std::string& bytes, const std::string& hash) {
        ASSERT_TRUE(plat::writeFileAtomically(mainPackage() / std::to_string(version), bytes));
        ASSERT_TRUE(
            plat::plist::writeFile(mainPackage() / "config.plist", plat::Value{{"version", version}, {"hash", hash}}));
    }
    /// The record as Python's plistlib reads it: "version hash".
    static std::string recordByPlistlib() {
        // While the record is missing the script fails, so its output matches no expected text and
        // awaitRecord keeps polling.
        return test::runProcess({"python3", "-c",
                                 "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                 "print(d['version'], d['hash'], end='')",
                                 (mainPackage() / "config.plist").string()})
            .output;
    }
    void runCheck(const plat::Value& reply) {
        server_.put("check.json", plat::json::serialize(reply));
        const test::ScopedServerConfig config({{"NetworkOptionPackageUrl", server_.url("/files/check.json")}});
        OffLineUpdateProcedure::run();
    }
    bool awaitStatuses(std::size_t count) {
        return plat::RunLoop::main().runUntil([&] { return statuses_.size() >= count; }, test::scaled(20s));
    }
    bool awaitRecord(const std::string& expected) {
        return test::waitUntil([&] { return recordByPlistlib() == expected; }, 20s);
    }
    // A failing download on the same session, started after the others and
    // answered by a round trip of its own. Transfers run side by side, so
    // a slow earlier one may still report progress after the failure: the
    // failure is looked for among all statuses, not only the last.
    void drainDownloads() {
        OffLineUpdateProcedure::downloadPackage(server_.url("/files/none"), "0", 1);
        const auto isFailure = [](const Status& status) { return status == Status{0, 0}; };
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] { return std::any_of(statuses_.begin(), statuses_.end(), isFailure); }, test::scaled(120s)));
        // Takes out one failure only, so a failure of an earlier download stays visible to
        // notProgress. Failures already seen must be cleared before the call, or the wait above
        // ends at once.
        statuses_.erase(std::find_if(statuses_.begin(), statuses_.end(), isFailure));
    }
    // Statuses other than download progress.
    std::vector<Status> notProgress() const {
        std::vector<Status> others;
        for (const auto& status : statuses_) {
            if (status.status != 1) others.push_back(status);
        }
        return others;
    }

    // The order matters: caFile_ is set before the server starts and restored after it stops, and
    // resources_ exists before the constructor body fills it.
    const test::TempDir resources_;
    const test::ScopedEnv caFile_{"PLIMO_CA_FILE", (test::loopbackCertificateFolder() / "cert.pem").string()};
    const test::HttpsFolderServer server_;
    std::vector<Status> statuses_;
};

}  // namespace

TEST_F(OffLineUpdate, CurrentPackageTellsThePageAndDownloadsNothing) {
    runCheck(plat::Value{{"ver_no", kShippedVersion},
                         {"encryptver_url", server_.url("/files/package")},
                         {"encryptver_hash", DefaultConfig::defaultPackagehash()}});
    ASSERT_TRUE(awaitStatuses(1));
    EXPECT_EQ(statuses_, (std::vector<Status>{{-1, 0}}));

    // A stored newer package counts once its record has a hash.
    const std::string stored = offlinetest::packedPages({{"index.html", "new"}});
    storeDownloaded(kShippedVersion + 3, stored, md5HexOf(stored));
    // The version may come as a double. The offered hash "X" matches nothing, yet no download
    // follows: the version is the stored one and the stored file still has the MD5 of its record.
    runCheck(plat::Value{{"ver_no", double(kShippedVersion + 3)},
                         {"encryptver_url", server_.url("/files/package")},
                         {"encryptver_hash", "X"}});
    ASSERT_TRUE(awaitStatuses(2));
    EXPECT_EQ(statuses_.back(), (Status{-1, 0}));
    for (const auto& request : server_.requests()) EXPECT_EQ(request, "/files/check.json");
}

TEST_F(OffLineUpdate, NewOrDamagedPackagesAreDownloadedAndRecorded) {
    const std::string fresh = offlinetest::packedPages({{"index.html", "fresh"}});
    server_.put("package", fresh);
    // The stored record claims the shipped version + 3 each time. It is replaced when its file
    // does not match its hash, when the offer is + 4, and also when the offer is below the shipped
    // version.
    const struct {
        const char* what;
        std::int64_t storedVersion;
        std::string storedBytes;
        std::int64_t verNo;
    } cases[] = {
        {"damaged file of the same version", kShippedVersion + 3, "damaged", kShippedVersion + 3},
        {"a higher version", kShippedVersion + 3, fresh, kShippedVersion + 4},
        {"a version not above the shipped one", kShippedVersion + 3, fresh, kShippedVersion - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(mainPackage());
        storeDownloaded(c.storedVersion, c.storedBytes, md5HexOf(fresh));
        // A marker from before the check: storing a package clears the folder, so its absence
        // shows that the new store is under way.
        ASSERT_TRUE(plat::writeFileAtomically(mainPackage() / "stale", "old"));
        // The hash in any letter case.
        std::string upper = md5HexOf(fresh);
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        runCheck(plat::Value{
            {"ver_no", c.verNo}, {"encryptver_url", server_.url("/files/package")}, {"encryptver_hash", upper}});
        // The stored record may already read as the expected one: the store is
        // done once the stale file is gone and the record is written again.
        ASSERT_TRUE(
            test::waitUntil([&] { return !std::filesystem::exists(mainPackage() / "stale"); }, test::scaled(20s)))
            << "asked: " << testing::PrintToString(server_.requests());
        ASSERT_TRUE(awaitRecord(std::to_string(c.verNo) + " " + md5HexOf(fresh)))
            << "record: " << recordByPlistlib() << "; asked: " << testing::PrintToString(server_.requests());
        EXPECT_EQ(plat::readWholeFile(mainPackage() / std::to_string(c.verNo)), fresh);
    }
    // Success sends no final status, so its silence can be checked only after a later download has
    // reported.
    drainDownloads();
    // The page hears nothing of a download that worked, beyond its progress.
    EXPECT_EQ(notProgress(), std::vector<Status>{});
}

TEST_F(OffLineUpdate, FailuresTellThePageAndMismatchesStoreNothing) {
    const std::string fresh = offlinetest::packedPages({{"index.html", "fresh"}});
    server_.put("package", fresh);
    OffLineUpdateProcedure::downloadPackage(server_.url("/files/missing"), md5HexOf(fresh), kShippedVersion + 1);
    ASSERT_TRUE(awaitStatuses(1));
    EXPECT_EQ(statuses_, (std::vector<Status>{{0, 0}}));
    // Without this, drainDownloads would find the old failure and return without waiting for its
    // own.
    statuses_.clear();

    // The bytes arrive but their MD5 differs: nothing is stored and, unlike for the missing file
    // above, the page is not told.
    OffLineUpdateProcedure::downloadPackage(server_.url("/files/package"), md5HexOf("other"), kShippedVersion + 1);
    drainDownloads();
    EXPECT_EQ(notProgress(), std::vector<Status>{});
    EXPECT_FALSE(std::filesystem::exists(mainPackage() / std::to_string(kShippedVersion + 1)));
}

// A hostile server's package, right MD5 and all, is refused with the reason
// in the log; the page hears of the failure and the stored package stays.
TEST_F(OffLineUpdate, APackageOverTheLimitsIsRefusedAndTheStoredOneStays) {
    // The limits are 262144 and 65536 bytes. The first case breaks the file limit with 65 * 1024 =
    // 66560 bytes in big.js; the second sends 300000 random bytes, refused for their size although
    // they are no package at all.
    const PackageLimits limits{.maxPackageBytes = 256 * 1024, .maxEntryBytes = 64 * 1024};
    const std::string kept = offlinetest::packedPages({{"index.html", "kept"}});
    const std::string noise = test::runProcess({"head", "-c", "300000", "/dev/urandom"}).output;
    const struct {
        const char* what;
        std::string body;
        const char* reason;
    } cases[] = {
        {"a file over the file limit",
         offlinetest::packedPages({{"index.html", "hostile"}, {"big.js", std::string(65 * 1024, 'x')}}),
         "refused: its file \"big.js\" has 66560 bytes, more than 65536"},
        {"a body over the package limit", noise, "refused: more than 262144 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(mainPackage());
        storeDownloaded(kShippedVersion + 1, kept, md5HexOf(kept));
        const test::TempDir logs;
        auto& appender = applog::LogAppender::shared();
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        server_.put("package", c.body);
        // The hash is that of the served body itself, so the refusal cannot come from an MD5
        // mismatch.
        OffLineUpdateProcedure::downloadPackage(server_.url("/files/package"), md5HexOf(c.body), kShippedVersion + 2,
                                                limits);
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !notProgress().empty(); }, test::scaled(20s)));
        appender.close();
        EXPECT_EQ(notProgress(), (std::vector<Status>{{0, 0}}));
        // The vector lives for the whole test; a failure left in it would end the next case's wait
        // at once.
        statuses_.clear();
        EXPECT_FALSE(std::filesystem::exists(mainPackage() / std::to_string(kShippedVersion + 2)));
        EXPECT_EQ(plat::readWholeFile(mainPackage() / std::to_string(kShippedVersion + 1)), kept);
        EXPECT_EQ(recordByPlistlib(), std::to_string(kShippedVersion + 1) + " " + md5HexOf(kept));
        const std::string log = test::readLogFolder(logs.path());
        EXPECT_NE(log.find("package " + std::to_string(kShippedVersion + 2) + " " + c.reason), std::string::npos)
            << log;
    }
}

TEST_F(OffLineUpdate, ProgressIsTheShareOfTheAnnouncedLength) {
    const std::string body(64 * 1024, 'b');
    server_.put("package", body);
    OffLineUpdateProcedure::downloadPackage(server_.url("/halves/package"), md5HexOf(body), kShippedVersion + 2);
    // The server sends half the body, 32768 of 65536 bytes, and holds the rest until go(), so the
    // share settles at exactly 0.5. Smaller shares reported on the way are waited past.
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            return !statuses_.empty() && statuses_.back() == Status{1, 0.5};
        },
        test::scaled(20s)))
        << (statuses_.empty() ? -1 : statuses_.back().progress);
    server_.go();
    ASSERT_TRUE(awaitRecord(std::to_string(kShippedVersion + 2) + " " + md5HexOf(body)));
    for (const auto& status : statuses_) {
        EXPECT_EQ(status.status, 1);
        EXPECT_GT(status.progress, 0);
        EXPECT_LE(status.progress, 1);
    }
}

TEST_F(OffLineUpdate, OnlyHttpsAddressesAreAsked) {
    server_.put("package", "x");
    const test::ScopedServerConfig plain({{"NetworkOptionPackageUrl", "http://127.0.0.1:1/files/check.json"}});
    OffLineUpdateProcedure::run();
    OffLineUpdateProcedure::downloadPackage("http://127.0.0.1:1/files/package", md5HexOf("x"), kShippedVersion + 1);
    drainDownloads();
    // A failed connection to port 1 would have reported a failure, and drainDownloads removes just
    // one, so an empty list shows that the plain address was dropped without a word to the page.
    EXPECT_EQ(notProgress(), std::vector<Status>{});
    EXPECT_EQ(server_.requests(), std::vector<std::string>{"/files/none"});
}

TEST_F(OffLineUpdate, AFolderThatCannotBeRemovedStillGetsTheNewFiles) {
    std::filesystem::create_directories(mainPackage());
    const auto stuck = mainPackage() / "stuck";
    ASSERT_TRUE(plat::writeFileAtomically(stuck, "old"));
    if (test::runProcess({"chattr", "+i", stuck.string()}).exitCode != 0) GTEST_SKIP() << "no immutable files here";
    const std::string fresh = offlinetest::packedPages({{"index.html", "fresh"}});
    server_.put("package", fresh);
    OffLineUpdateProcedure::downloadPackage(server_.url("/files/package"), md5HexOf(fresh), kShippedVersion + 7);
    // The outcome is kept and the flag lifted before the ASSERT: leaving the test earlier would
    // leave an immutable file that the fixture could not remove.
    const bool recorded = awaitRecord(std::to_string(kShippedVersion + 7) + " " + md5HexOf(fresh));
    test::runProcess({"chattr", "-i", stuck.string()});
    ASSERT_TRUE(recorded);
    // Still there, so the clearing did fail and the new files were stored beside it.
    EXPECT_TRUE(std::filesystem::exists(stuck));
    EXPECT_EQ(plat::readWholeFile(mainPackage() / std::to_string(kShippedVersion + 7)), fresh);
}
