#pragma once

#include "foundation/crypto/Md5.h"
#include "platform/files/AtomicFile.h"
#include "service/offline/PackageTransform.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Packages as the build makes them: Python's zipfile and the scramble, by
// scripts/pack-pages.py with the program's own scramble byte.
namespace offlinetest {

inline std::string scrambleKeyText() { return std::to_string(packageScrambleByte()); }

/// Stored (scrambled) package bytes holding these files.
inline std::string packedPages(const std::map<std::string, std::string>& files) {
    const test::TempDir folder;
    for (const auto& [name, text] : files) {
        const auto path = folder / "pages" / name;
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(plat::writeFileAtomically(path, text, 0644)) << name;
    }
    const auto package = folder / "Package";
    const auto made = test::runProcess({"python3", std::string(PLIMO_SOURCE_DIR) + "/scripts/pack-pages.py", "--key",
                                        scrambleKeyText(), (folder / "pages").string(), package.string()});
    EXPECT_EQ(made.exitCode, 0);
    return plat::readWholeFile(package).value_or("");
}

/// Stored (scrambled) package bytes holding a small "index.html" and `name`:
/// `mebibytes` MiB of zeros, which deflate to about a thousandth of that.
inline std::string packedZeros(const std::string& name, int mebibytes) {
    const test::TempDir folder;
    const auto package = folder / "Package";
    const char* script = R"(
import sys, zipfile
target, name, mebibytes, key = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
plain = target + ".zip"
with zipfile.ZipFile(plain, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
    archive.writestr("index.html", "<p>small</p>")
    with archive.open(name, "w", force_zip64=True) as entry:
        for _ in range(mebibytes):
            entry.write(bytes(1 << 20))
table = bytes((((b ^ key) << 4) | ((b ^ key) >> 4)) & 0xFF for b in range(256))
open(target, "wb").write(open(plain, "rb").read().translate(table))
)";
    const auto made = test::runProcess({"python3", "-c", script, package.string(), name, std::to_string(mebibytes),
                                        scrambleKeyText()});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return plat::readWholeFile(package).value_or("");
}

/// The lower-case hexadecimal MD5 of the bytes.
inline std::string md5HexOf(const std::string& bytes) {
    return md5OfBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

inline std::vector<std::uint8_t> bytesOfText(const std::string& text) { return {text.begin(), text.end()}; }

/// What `unzip -l` lists of a stored package once the scramble is undone.
inline std::string unzipListing(const std::filesystem::path& package) {
    const test::TempDir folder;
    const auto archive = folder / "plain.zip";
    const auto undone = test::runProcess({"python3", std::string(PLIMO_SOURCE_DIR) + "/scripts/pack-pages.py", "--key",
                                          scrambleKeyText(), "--unscramble", package.string(), archive.string()});
    EXPECT_EQ(undone.exitCode, 0);
    return test::runProcess({"unzip", "-l", archive.string()}).output;
}

}  // namespace offlinetest
