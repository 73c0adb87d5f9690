/*
 * Checks how packed pages are opened, chosen and served, from a single package up to a request
 * with the adzip scheme. Most tests pack small pages in memory, give them to PackageData by file
 * or by bytes, put the packages into a ShareMemoryData registry and ask through ADZipURLProtocol.
 * The registry remembers which package is in use, so the requests of one test depend on those
 * before them. Refusals are checked twice: by what is served instead and by the reason in the log.
 * Memory costs are measured in a forked child.
 */
#include "foundation/config/DefaultConfig.h"
#include "platform/files/PropertyListFile.h"
#include "platform/system/SystemLog.h"
#include "service/offline/ADZipURLProtocol.h"
#include "service/offline/OfflinePackages.h"
#include "service/offline/PageMimeType.h"

#include "PackageFiles.h"
#include "foundation/LogFolder.h"
#include "foundation/log/LogAppender.h"
#include "support/Gate.h"
#include "support/RecordedCalls.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <thread>

using offlinetest::bytesOfText;
using offlinetest::packedPages;

namespace {

// A descramble that counts how often a package is loaded.
PackageTransform countingDescramble(std::shared_ptr<std::atomic<int>> loads) {
    // The lambda shares ownership of the counter, because a package made from a file runs its
    // transform later, on first use. The counter is atomic since several threads may cause that
    // first use.
    return [loads](std::vector<std::uint8_t>& bytes) {
        // Counted before the descramble, so a load whose bytes turn out to be no archive counts as
        // well.
        ++*loads;
        descramblePackage(bytes);
    };
}

std::string textOf(const std::optional<std::vector<std::uint8_t>>& bytes) {
    // The marker keeps "no data" apart from a file that exists and is empty, which gives an empty
    // string.
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<nothing>";
}

std::string fileText(PackageData& package, const std::string& name) {
    const auto read = package.read(name);
    // Two markers tell two failures apart: "<no file>" when the package has no such name,
    // "<nothing>" when the name was found but its data could not be had.
    return read ? textOf(read->readData()) : "<no file>";
}

// Serves one request through the protocol and keeps its answer.
struct Served {
    std::string body;
    std::string mimeType;
    // Set only when the protocol answered with an error; body and mimeType then stay empty.
    std::optional<plat::Error> error;
};
// Needs the protocol to answer before startLoading returns: the callback writes into a local
// through a reference, and that local is returned right after. With no answer at all, the result
// would have neither an error nor a body.
Served servedBy(const ADZipURLProtocol& protocol, const std::string& url) {
    Served served;
    protocol.startLoading(url, [&](const std::variant<plat::SchemeResponse, plat::Error>& answer) {
        if (const auto* response = std::get_if<plat::SchemeResponse>(&answer)) {
            served.body.assign(response->bytes.begin(), response->bytes.end());
            served.mimeType = response->mimeType;
        } else {
            served.error = std::get<plat::Error>(answer);
        }
    });
    return served;
}

// Collects system log lines for as long as it lives, so it has to be made before the calls whose
// lines a test wants.
class SystemLogCapture {
public:
    SystemLogCapture() : subscription_(plat::addSystemLogSink([this](const std::string& line) { lines_.add(line); })) {}
    std::vector<std::string> lines() const { return lines_.snapshot(); }

private:
    // Must stay declared before subscription_. Members are built in order and destroyed in
    // reverse, so the list exists before the sink can be called and outlives the subscription.
    test::RecordedCalls<std::string> lines_;
    plat::Subscription subscription_;
};

// Tests state other versions relative to this one, such as kShipped + 1 for a newer download, so
// they hold whatever number the defaults answer.
const std::int64_t kShipped = DefaultConfig::defaultPackageVersion();

// The peak resident size of this process in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The label is six characters long. stol skips the blanks after it and stops at the unit,
        // so "VmHWM:   5120 kB" gives 5120.
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    // Reached when the file cannot be opened or has no such line.
    return -1;
}

// How far `work` raises the peak resident size, in KiB, run in a child
// process so that nothing this process did before hides it; -1 when the
// child could not tell.
long peakGrowthKiB(const std::function<void()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The peak never falls, so the difference taken after the work is what the work added
        // above this mark. Memory that stays below the mark does not show.
        const long before = peakResidentKiB();
        work();
        const long growth = peakResidentKiB() - before;
        ::write(pipeEnds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its own write end by now. If the child dies before writing, the read
    // therefore meets the end of the pipe instead of waiting forever, and the short count leaves
    // -1.
    long growth = -1;
    if (::read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(pipeEnds[0]);
    // Filled in by waitpid but not looked at: the result comes through the pipe alone, and the
    // wait is there to reap the child.
    int status = 0;
    ::waitpid(child, &status, 0);
    return growth;
}

}  // namespace

TEST(OfflinePackage, ShippedPackageIsOurPagesWithTheMd5TheDefaultsAnswer) {
    const auto stored = plat::readWholeFile(PLIMO_PAGE_PACKAGE);
    ASSERT_TRUE(stored);
    // The MD5 is taken over the bytes as stored, before any descramble. Whoever repacks the pages
    // has to change the default hash along with them.
    EXPECT_EQ(offlinetest::md5HexOf(*stored), DefaultConfig::defaultPackagehash());

    const std::string listing = offlinetest::unzipListing(PLIMO_PAGE_PACKAGE);
    EXPECT_NE(listing.find("index.html"), std::string::npos) << listing;
    EXPECT_NE(listing.find("js/bridge.js"), std::string::npos) << listing;

    // Opens the same file the way the app's own code does. The index must mention js/bridge.js,
    // the script the listing was just seen to contain.
    const auto package = PackageData::createWithFile(PLIMO_PAGE_PACKAGE, descramblePackage);
    const auto index = package->read("index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(textOf(index->readData()).find("js/bridge.js"), std::string::npos);
}

TEST(OfflinePackage, FileIsReadOnFirstUseAndNamesMatchInAnyCase) {
    const test::TempDir folder;
    const auto loads = std::make_shared<std::atomic<int>>(0);
    const auto package = PackageData::createWithFile(folder / "Package", countingDescramble(loads));
    // Made before the file exists: creating reads nothing.
    const std::string stored = packedPages({{"INDEX.HTML", "upper"}, {"index.html", "lower"}, {"js/App.js", "app"}});
    ASSERT_TRUE(plat::writeFileAtomically(folder / "Package", stored));
    EXPECT_EQ(*loads, 0);

    EXPECT_TRUE(package->findRead("Index.Html"));
    EXPECT_TRUE(package->findRead("JS/APP.JS"));
    // "js" is only the folder part of an entry's name, and a lookup needs the whole name.
    EXPECT_FALSE(package->findRead("js"));
    // The later of two entries with one lower-cased name wins.
    EXPECT_EQ(fileText(*package, "index.html"), "lower");
    // The read carries the name as it was asked for, not the spelling "js/App.js" stored in the
    // package.
    EXPECT_EQ(package->read("JS/app.js")->name(), "JS/app.js");
    // Five lookups have been made by now, and the first of them did the one load.
    EXPECT_EQ(*loads, 1);
}

TEST(OfflinePackage, UnusablePackagesStayEmptyAndLoadOnce) {
    const test::TempDir folder;
    ASSERT_TRUE(plat::writeFileAtomically(folder / "garbage", "not an archive at all"));
    const std::string stored = packedPages({{"index.html", "x"}});
    // A ZIP archive keeps its directory at the end, so half of the file has lost it.
    ASSERT_TRUE(plat::writeFileAtomically(folder / "truncated", stored.substr(0, stored.size() / 2)));
    ASSERT_TRUE(plat::writeFileAtomically(folder / "unscrambled", stored));
    for (const std::string name : {"missing", "garbage", "truncated"}) {
        const auto loads = std::make_shared<std::atomic<int>>(0);
        const auto package = PackageData::createWithFile(folder / name, countingDescramble(loads));
        EXPECT_FALSE(package->findRead("index.html")) << name;
        EXPECT_FALSE(package->read("index.html")) << name;
        // At most one rather than exactly one, since a missing file has no bytes to descramble.
        // The second lookup must not try a failed load again.
        EXPECT_LE(*loads, 1) << name;
    }
    // Stored bytes opened without the descramble are no archive either.
    EXPECT_FALSE(PackageData::createWithFile(folder / "unscrambled", nullptr)->findRead("index.html"));
}

TEST(OfflinePackage, DataPackageOpensAtOnce) {
    const auto loads = std::make_shared<std::atomic<int>>(0);
    const auto package =
        PackageData::createWithData(bytesOfText(packedPages({{"a.css", "css"}})), countingDescramble(loads));
    // With the bytes already at hand the load happens inside createWithData, before any lookup.
    // The count is still 1 after the read below.
    EXPECT_EQ(*loads, 1);
    EXPECT_EQ(fileText(*package, "A.CSS"), "css");
    EXPECT_EQ(*loads, 1);
}

// Eight threads ask a package that nobody has loaded yet. One of them has to load it while the
// others wait for the finished index, so that none sees it half made.
TEST(OfflinePackage, ConcurrentFirstUsesLoadThePackageOnce) {
    const test::TempDir folder;
    ASSERT_TRUE(plat::writeFileAtomically(folder / "Package", packedPages({{"index.html", std::string(200000, 'p')}})));
    const auto loads = std::make_shared<std::atomic<int>>(0);
    const auto package = PackageData::createWithFile(folder / "Package", countingDescramble(loads));
    test::Gate start;
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // Holds the threads back until all eight have been started, so that their first uses
            // overlap as far as possible.
            start.wait();
            // The size check also leaves out the short markers that fileText gives for a failed
            // read.
            if (fileText(*package, "index.html").size() == 200000) ++served;
        });
    }
    start.open();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(served, 8);
    EXPECT_EQ(*loads, 1);
}

TEST(OfflinePackage, RegistryKeepsOneVersionOnceAndAsksTheLastFirst) {
    ShareMemoryData registry;
    const auto first =
        PackageData::createWithData(bytesOfText(packedPages({{"a", "1"}, {"both", "1"}})), descramblePackage);
    const auto second =
        PackageData::createWithData(bytesOfText(packedPages({{"b", "2"}, {"both", "2"}})), descramblePackage);
    const auto sameVersion = PackageData::createWithData(bytesOfText(packedPages({{"c", "3"}})), descramblePackage);
    registry.addPackageData(first, 10);
    registry.addPackageData(second, 20);
    // Version 10 is taken already, so this package is dropped although its content differs. That
    // is why "c" is found nowhere below.
    registry.addPackageData(sameVersion, 10);
    EXPECT_EQ(registry.packageData(), (std::vector{first, second}));
    // Both packages have this name, and the one added last answers. "a" is missing there, so the
    // search goes on to the first.
    EXPECT_EQ(registry.findDataNameInAllPackages("both"), second);
    EXPECT_EQ(registry.findDataNameInAllPackages("a"), first);
    EXPECT_EQ(registry.findDataNameInAllPackages("c"), nullptr);

    registry.updateUsingVersion(99);  // no such package: none in use yet
    // The version is kept even though no package has it, so version() having a value does not mean
    // that usingPack() has one.
    EXPECT_EQ(registry.version(), 99);
    EXPECT_EQ(registry.usingPack(), nullptr);
    registry.updateUsingVersion(10);
    // The package in use answers every name, without being asked.
    EXPECT_EQ(registry.findDataNameInAllPackages("b"), first);
    // Version 10 is in use already, so asking for 20 changes nothing and the package in use comes
    // back.
    EXPECT_EQ(registry.useVersionIfNoneInUse(20), first);
}

// The first file found decides which package is in use, and from then on that package alone
// answers. With both packages registered, asking for index.html first picks the downloaded one,
// and only-shipped.js then fails. Asking for only-shipped.js first picks the shipped one, which
// then also answers index.html.
TEST(OfflinePackage, SchemeServesFromThePackageInUse) {
    struct Request {
        std::string url;
        std::string body;  // empty: fails with no such file
        std::string mimeType;
    };
    const struct {
        const char* what;
        bool withDownloaded;
        std::vector<Request> requests;
        // The registry's version after the last request; nothing when no request found a file,
        // since a miss picks no package.
        std::optional<std::int64_t> inUse;
    } cases[] = {
        {"only the shipped one", false, {{"adzip://any.host/index.html", "shipped", "text/html"}}, kShipped},
        {"the downloaded one is asked first",
         true,
         {{"adzip://h/index.html", "downloaded", "text/html"}, {"adzip://h/only-shipped.js", "", ""}},
         kShipped + 1},
        {"the shipped one serves what the downloaded one lacks, and stays",
         true,
         {{"adzip://h/only-shipped.js", "s", "text/javascript"},
          {"adzip://other.host/INDEX.HTML?x=1#top", "shipped", "text/html"},
          {"adzip://h/only-downloaded.css", "", ""}},
         kShipped},
        {"folders fall back to their index once a package is in use",
         false,
         {{"adzip://h/docs", "", ""},
          {"adzip://h/index.html", "shipped", "text/html"},
          {"adzip://h", "shipped", "text/html"},
          {"adzip://h/docs", "docs", "text/html"},
          {"adzip://h/docs/", "docs", "text/html"},
          {"adzip://h/d%6Fcs/index.html", "docs", "text/html"}},
         kShipped},
        {"dot segments find nothing outside the index",
         false,
         {{"adzip://h/%2e%2e/index.html/x", "", ""}, {"adzip://h/none", "", ""}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, because the package in use would otherwise carry over from the
        // case before.
        ShareMemoryData registry;
        registry.addPackageData(
            PackageData::createWithData(
                bytesOfText(
                    packedPages({{"index.html", "shipped"}, {"docs/index.html", "docs"}, {"only-shipped.js", "s"}})),
                descramblePackage),
            kShipped);
        if (c.withDownloaded) {
            registry.addPackageData(
                PackageData::createWithData(
                    bytesOfText(packedPages({{"index.html", "downloaded"}, {"only-downloaded.css", "d"}})),
                    descramblePackage),
                kShipped + 1);
        }
        const ADZipURLProtocol protocol(registry);
        for (const auto& request : c.requests) {
            // The requests run in the order of the table, and that order matters: "docs" fails at
            // first and works after index.html has put a package in use. The host, the query and
            // the fragment play no part in the lookup, and escapes are decoded first, so "d%6Fcs"
            // asks for "docs".
            const Served served = servedBy(protocol, request.url);
            if (request.body.empty()) {
                ASSERT_TRUE(served.error) << request.url;
                EXPECT_EQ(served.error->domain(), "NSCocoaErrorDomain");
                // Code 4 in the Cocoa domain is the error for a file that does not exist.
                EXPECT_EQ(served.error->code(), 4);
            } else {
                EXPECT_FALSE(served.error) << request.url;
                EXPECT_EQ(served.body, request.body) << request.url;
                EXPECT_EQ(served.mimeType, request.mimeType) << request.url;
            }
        }
        EXPECT_EQ(registry.version(), c.inUse);
    }
}

// A package over its limits is refused whole, with the reason in the log,
// and the pages come from the other package.
TEST(OfflinePackage, APackageOverItsLimitsIsRefusedAndTheOtherServes) {
    // 256 * 1024 is 262144 and 64 * 1024 is 65536, the numbers in the expected reasons. The second
    // case has five files of 61440 bytes, each under the file limit. Four make 245760 and still
    // fit, while the fifth brings them to 307200.
    const PackageLimits limits{.maxPackageBytes = 256 * 1024, .maxEntryBytes = 64 * 1024};
    // Random bytes do not compress, so the package stays larger than 262144 bytes as stored. A
    // file of repeated letters would shrink far below that and test a different limit.
    const std::string noise = test::runProcess({"head", "-c", "300000", "/dev/urandom"}).output;
    const struct {
        const char* what;
        std::string stored;
        const char* reason;
    } cases[] = {
        {"a file over the file limit",
         packedPages({{"index.html", "hostile"}, {"big.js", std::string(65 * 1024, 'x')}}),
         "its file \"big.js\" has 66560 bytes, more than 65536"},
        {"files over the package limit together",
         packedPages({{"index.html", "hostile"},
                      {"a.js", std::string(60 * 1024, 'a')},
                      {"b.js", std::string(60 * 1024, 'b')},
                      {"c.js", std::string(60 * 1024, 'c')},
                      {"d.js", std::string(60 * 1024, 'd')},
                      {"e.js", std::string(60 * 1024, 'e')}}),
         "its files have more than 262144 bytes together"},
        {"a stored file over the package limit", packedPages({{"index.html", "hostile"}, {"noise.bin", noise}}),
         "bytes, more than 262144"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir logs;
        auto& appender = applog::LogAppender::shared();
        // The appender is shared by the whole process. Opening it on a fresh folder for each case
        // keeps the reasons of earlier cases out of this log.
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        const test::TempDir folder;
        ASSERT_TRUE(plat::writeFileAtomically(folder / "Downloaded", c.stored));
        ShareMemoryData registry;
        registry.addPackageData(
            PackageData::createWithData(bytesOfText(packedPages({{"index.html", "shipped"}})), descramblePackage),
            kShipped);
        // Added last and therefore asked first, so an answer of "shipped" means that this package
        // was tried and passed over.
        registry.addPackageData(PackageData::createWithFile(folder / "Downloaded", descramblePackage, limits),
                                kShipped + 1);

        const Served served = servedBy(ADZipURLProtocol(registry), "adzip://h/index.html");
        EXPECT_FALSE(served.error);
        EXPECT_EQ(served.body, "shipped");
        EXPECT_EQ(registry.version(), kShipped);
        // Closed before the folder is read, so that the lines written so far are in the files.
        appender.close();
        const std::string log = test::readLogFolder(logs.path());
        EXPECT_NE(log.find("offline package " + (folder / "Downloaded").string() + " refused: "), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }

    // Within the limits the same package serves.
    const auto fitting = PackageData::createWithData(
        bytesOfText(packedPages({{"index.html", "fits"}, {"big.js", std::string(64 * 1024, 'x')}})), descramblePackage,
        limits);
    EXPECT_EQ(fileText(*fitting, "index.html"), "fits");
    // A file of exactly 65536 bytes passes: the limit itself is still allowed.
    EXPECT_EQ(fileText(*fitting, "big.js").size(), 64u * 1024);
}

// A downloaded package serves only while its stored bytes have the MD5 its
// record gives; otherwise the shipped one serves, as without a download.
TEST(OfflinePackage, ADownloadedPackageServesOnlyWithItsRecordsMd5) {
    const test::TempDir folder;
    const OfflinePackagePlaces places{folder / "Package", folder / "MainPackage"};
    ASSERT_TRUE(plat::writeFileAtomically(places.shippedPackage, packedPages({{"index.html", "shipped"}})));
    const std::string downloaded = packedPages({{"index.html", "downloaded"}});
    // Taken over the scrambled bytes as they lie in the file, which is what a record's hash
    // describes.
    const std::string md5 = offlinetest::md5HexOf(downloaded);
    std::string capitals = md5;
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(capitals.begin(), capitals.end(), capitals.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string damaged = downloaded;
    // Flips a single bit and keeps the length, so a check of the size alone would not notice.
    damaged[damaged.size() / 2] ^= 0x01;
    const std::int64_t version = kShipped + 1;
    const struct {
        const char* what;
        std::string stored;
        plat::Value record;
        const char* served;
        const char* logged;  // nothing: no refusal
    } cases[] = {
        {"its MD5", downloaded, plat::Value{{"version", version}, {"hash", md5}}, "downloaded", nullptr},
        {"its MD5 in capitals", downloaded, plat::Value{{"version", version}, {"hash", capitals}}, "downloaded",
         nullptr},
        {"a damaged file", damaged, plat::Value{{"version", version}, {"hash", md5}}, "shipped",
         "refused: its MD5 is "},
        {"another package", packedPages({{"index.html", "other"}}), plat::Value{{"version", version}, {"hash", md5}},
         "shipped", "refused: its MD5 is "},
        {"a record without a hash", downloaded, plat::Value{{"version", version}}, "shipped",
         "not used: its record has no hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir logs;
        auto& appender = applog::LogAppender::shared();
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        // Removes the package and the record of the case before, so that each case sees only its
        // own download.
        std::filesystem::remove_all(places.mainPackageFolder);
        std::filesystem::create_directories(places.mainPackageFolder);
        // A downloaded package is found by name: its file is called after the version in decimal
        // digits and lies beside config.plist.
        ASSERT_TRUE(plat::writeFileAtomically(places.mainPackageFolder / std::to_string(version), c.stored));
        ASSERT_TRUE(plat::plist::writeFile(places.mainPackageFolder / "config.plist", c.record));
        ShareMemoryData registry;
        registerOfflinePackages(registry, places);

        const Served served = servedBy(ADZipURLProtocol(registry), "adzip://h/index.html");
        EXPECT_FALSE(served.error);
        EXPECT_EQ(served.body, c.served);
        // A refused download must not stay the version in use either. The cases with a log line
        // expected are the ones where the shipped package takes over.
        EXPECT_EQ(registry.version(), c.logged ? kShipped : version);
        appender.close();
        const std::string log = test::readLogFolder(logs.path());
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("offline package"), std::string::npos) << log;
        }
    }
}

// An archive sets aside room for every entry it states as it opens, so the
// count is bounded before it is opened.
TEST(OfflinePackage, APackageOfTooManyEntriesIsRefusedBeforeItIsOpened) {
    // Holds one real entry. The changed end records only claim more, so the refusals below must
    // come from the stated count and not from counting entries.
    const std::string small = packedPages({{"index.html", "small"}});
    const struct {
        const char* what;
        std::string stored;
        // The last two cases use the default limits, whose bound of 10000 shows in the expected
        // reasons. 0xFFFF is 65535, and 1 << 40 is 1099511627776, a count that needs more than 32
        // bits.
        PackageLimits limits;
        const char* reason;
    } cases[] = {
        {"one entry over the bound", packedPages({{"index.html", "x"}, {"a", "a"}, {"b", "b"}, {"c", "c"}}),
         PackageLimits{.maxEntries = 3}, "it has 4 entries, more than 3"},
        {"an end record stating too many", offlinetest::statingEntries(small, 0xFFFF), PackageLimits{},
         "it has 65535 entries, more than 10000"},
        {"a ZIP64 end record stating too many", offlinetest::statingEntries(small, std::uint64_t{1} << 40),
         PackageLimits{}, "it has 1099511627776 entries, more than 10000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir logs;
        auto& appender = applog::LogAppender::shared();
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        const auto package = PackageData::createWithData(bytesOfText(c.stored), descramblePackage, c.limits);
        EXPECT_FALSE(package->findRead("index.html"));
        appender.close();
        const std::string log = test::readLogFolder(logs.path());
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
    // Three entries with a bound of three still open; four were refused above.
    const auto atTheBound =
        PackageData::createWithData(bytesOfText(packedPages({{"index.html", "x"}, {"a", "a"}, {"b", "b"}})),
                                    descramblePackage, PackageLimits{.maxEntries = 3});
    EXPECT_EQ(fileText(*atTheBound, "index.html"), "x");
}

// 200,000 empty files in 17 MB once held about 120 MB in the archive's
// directory and the index, on top of reading the file.
TEST(OfflinePackage, APackageOfManyEmptyFilesCostsNoMoreThanReadingIt) {
    const test::TempDir folder;
    ASSERT_TRUE(plat::writeFileAtomically(folder / "Package", offlinetest::packedEmptyFiles(200'000)));
    // The baseline does what any load has to do: read the file, copy it into a byte vector and
    // descramble that in place. What a load costs beyond this is the package's own overhead.
    const long reading = peakGrowthKiB([&] {
        const auto text = plat::readWholeFile(folder / "Package");
        std::vector<std::uint8_t> bytes(text->begin(), text->end());
        descramblePackage(bytes);
    });
    const long loading =
        peakGrowthKiB([&] { (void)PackageData::createWithFile(folder / "Package", descramblePackage)->findRead("0"); });
    // Both must be real measurements. A loading value of -1 would otherwise pass the comparison
    // below without anything having been measured.
    ASSERT_GE(reading, 0);
    ASSERT_GE(loading, 0);
    // Allows 8 MiB over the baseline, far less than an index of 200,000 entries once took.
    EXPECT_LT(loading, reading + 8 * 1024) << "KiB; reading alone costs " << reading << " KiB";
    EXPECT_FALSE(PackageData::createWithFile(folder / "Package", descramblePackage)->findRead("0"));
}

// A package of about a megabyte whose one file unpacks to 256 MiB cost that
// much memory when the file was asked for.
TEST(OfflinePackage, AFileThatUnpacksHugeCostsNoMemory) {
    const test::TempDir folder;
    ASSERT_TRUE(plat::writeFileAtomically(folder / "Package", offlinetest::packedZeros("big.js", 256)));
    const long growth = peakGrowthKiB([&] {
        const auto package = PackageData::createWithFile(folder / "Package", descramblePackage);
        for (const char* name : {"index.html", "big.js"}) {
            // A refused package gives no read, so nothing is unpacked. If one came back, its data
            // would be asked for and the growth would show it.
            if (const auto read = package->read(name)) (void)read->readData();
        }
    });
    ASSERT_GE(growth, 0);
    // 32 MiB leaves room for reading the package of about a megabyte, yet lies well below the 256
    // MiB of the unpacked file.
    EXPECT_LT(growth, 32 * 1024) << "KiB";
    EXPECT_FALSE(PackageData::createWithFile(folder / "Package", descramblePackage)->findRead("index.html"))
        << "refused whole";
}

// The wording of a miss depends on the state. With no package in use there is one line about a
// zipfile. With one in use a miss gives two lines: the name as asked, then the name with
// index.html appended.
TEST(OfflinePackage, MissesAreWrittenToTheSystemLog) {
    ShareMemoryData empty;
    const SystemLogCapture log;
    EXPECT_TRUE(servedBy(ADZipURLProtocol(empty), "adzip://h/a.js").error);

    ShareMemoryData registry;
    registry.addPackageData(PackageData::createWithData(bytesOfText(packedPages({{"x", "x"}})), descramblePackage), 1);
    // This hit is needed to put the package in use; without it the next two requests would not try
    // index.html.
    EXPECT_FALSE(servedBy(ADZipURLProtocol(registry), "adzip://h/x").error);
    EXPECT_TRUE(servedBy(ADZipURLProtocol(registry), "adzip://h/docs").error);
    // The path is empty here, so the second try asks for "index.html" without a slash in front.
    EXPECT_TRUE(servedBy(ADZipURLProtocol(registry), "adzip://h/").error);
    const std::vector<std::string> expected{
        "Could not find a zipfile named \"a.js\" ",
        "Could not find a file named \"docs\" in archive, trying to append index.html",
        "Could not find a file named \"docs/index.html\" in archive",
        "Could not find a file named \"\" in archive, trying to append index.html",
        "Could not find a file named \"index.html\" in archive",
    };
    // Lines may reach the sink after the request has returned, hence the wait. The comparison that
    // follows checks their order and catches any surplus line that has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return log.lines().size() >= expected.size(); })) << log.lines().size();
    EXPECT_EQ(log.lines(), expected);
}

TEST(OfflinePackage, SchemeAndTypesOfTheHandler) {
    const ADZipURLProtocol protocol;
    // The scheme has to be followed by a colon and is compared with case: "adzip:x" is taken even
    // without a host, while "ADZIP:" and a bare "adzip" are not.
    for (const auto& [url, takes] : std::vector<std::pair<std::string, bool>>{{"adzip://h/index.html", true},
                                                                              {"adzip:x", true},
                                                                              {"ADZIP://h/index.html", false},
                                                                              {"adzipx://h/", false},
                                                                              {"https://h/index.html", false},
                                                                              {"adzip", false}}) {
        EXPECT_EQ(protocol.canInitWithRequest(url), takes) << url;
    }
    EXPECT_EQ(ADZipURLProtocol::protocolName(), "adzip");
    // The type follows from the extension of the last path part, in any case. "html" has no dot,
    // and the dot in "d.css/file" belongs to the folder, so both get the general type, as does the
    // unlisted ".txt".
    for (const auto& [name, type] :
         std::vector<std::pair<std::string, std::string>>{{"a.html", "text/html"},
                                                          {"js/a.JS", "text/javascript"},
                                                          {"a.css", "text/css"},
                                                          {"a.json", "application/json"},
                                                          {"a.png", "image/png"},
                                                          {"a.jpg", "image/jpeg"},
                                                          {"a.gif", "image/gif"},
                                                          {"a.svg", "image/svg+xml"},
                                                          {"f.woff", "font/woff"},
                                                          {"f.woff2", "font/woff2"},
                                                          {"a.txt", "application/octet-stream"},
                                                          {"html", "application/octet-stream"},
                                                          {"d.css/file", "application/octet-stream"}}) {
        EXPECT_EQ(pageMimeType(name), type) << name;
    }
}

// A download is registered only if its record has a numeric version above the shipped one and a
// hash, and its file exists. A whole number stored as a real counts as numeric; the same digits as
// text do not.
TEST(OfflinePackage, RegistrationAddsANewerDownloadedPackageWithoutReadingIt) {
    const test::TempDir folder;
    const OfflinePackagePlaces places{folder / "Resources" / "Package", folder / "MainPackage"};
    const auto writeRecord = [&](const plat::Value& record) {
        ASSERT_TRUE(plat::plist::writeFile(places.mainPackageFolder / "config.plist", record));
    };
    std::filesystem::create_directories(places.mainPackageFolder);
    const struct {
        const char* what;
        plat::Value record;
        std::optional<std::int64_t> file;  // the package file written
        std::vector<std::int64_t> versions;
    } cases[] = {
        {"newer with its file",
         plat::Value{{"version", kShipped + 5}, {"hash", "h"}},
         kShipped + 5,
         {kShipped, kShipped + 5}},
        {"newer as a real number",
         plat::Value{{"version", double(kShipped + 5)}, {"hash", "h"}},
         kShipped + 5,
         {kShipped, kShipped + 5}},
        {"newer without a hash", plat::Value{{"version", kShipped + 5}}, kShipped + 5, {kShipped}},
        {"equal", plat::Value{{"version", kShipped}}, kShipped, {kShipped}},
        {"lower", plat::Value{{"version", kShipped - 1}}, kShipped - 1, {kShipped}},
        {"newer without its file", plat::Value{{"version", kShipped + 5}}, std::nullopt, {kShipped}},
        {"no version", plat::Value{{"hash", "h"}}, kShipped + 5, {kShipped}},
        {"version as text", plat::Value{{"version", std::to_string(kShipped + 5)}}, kShipped + 5, {kShipped}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(places.mainPackageFolder);
        std::filesystem::create_directories(places.mainPackageFolder);
        writeRecord(c.record);
        // Not archives: registering must not open them.
        if (c.file) {
            ASSERT_TRUE(plat::writeFileAtomically(places.mainPackageFolder / std::to_string(*c.file), "x"));
        }
        ShareMemoryData registry;
        // The hash "h" can match no file, yet such a download is registered: the MD5 is not
        // compared here but when the package is first used.
        registerOfflinePackages(registry, places);
        std::vector<std::int64_t> versions;
        for (const auto& package : registry.packageData()) versions.push_back(package->version());
        // The order counts as well: the shipped package comes first, so a lookup, which starts
        // from the last, asks the download before it.
        EXPECT_EQ(versions, c.versions);
        // Nothing was ever written at this path, so the shipped package too is registered without
        // being read.
        EXPECT_EQ(registry.packageData().front()->filePath(), places.shippedPackage);
    }
}
