#include "PackageFiles.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

// The seed corpus of OfflinePackageFuzz: request paths, a newline, then a
// package as the build packs them, or such a package whose end record states
// more entries than a package may have. The committed seeds must stay what this
// test makes; PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew.

TEST(OfflinePackageFuzzSeeds, AreRequestsAgainstPackedPages) {
    const std::string packed = offlinetest::packedPages(
        {{"index.html", "<html><title>seed</title></html>"}, {"docs/index.html", "docs"}, {"js/app.js", "var a = 1;"}});
    const std::string other = offlinetest::packedPages({{"Index.HTML", "upper"}, {"index.html", "lower"}});
    test::expectCommittedFuzzSeeds(
        "OfflinePackageFuzz",
        std::map<std::string, std::string>{
            {"index", "index.html\n" + packed},
            {"folder", "docs\n" + packed},
            {"empty-path", "\n" + packed},
            {"escaped", "js/%61pp.js?x#y\n" + packed},
            {"dot-segments", "%2e%2e/index.html\n" + packed},
            {"case", "INDEX.HTML\n" + other},
            {"no-package", "index.html\n"},
            {"many-entries", "index.html\n" + offlinetest::statingEntries(packed, 0xFFFF)},
            {"zip64-entries", "index.html\n" + offlinetest::statingEntries(packed, std::uint64_t{1} << 40)},
        });
}
