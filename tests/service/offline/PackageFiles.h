#pragma once

#include "foundation/crypto/Md5.h"
#include "platform/files/AtomicFile.h"
#include "service/offline/PackageTransform.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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
    const auto made = test::runProcess(
        {"python3", "-c", script, package.string(), name, std::to_string(mebibytes), scrambleKeyText()});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return plat::readWholeFile(package).value_or("");
}

/// Stored (scrambled) package bytes holding `count` empty files named "0",
/// "1" and so on.
inline std::string packedEmptyFiles(int count) {
    const test::TempDir folder;
    const auto package = folder / "Package";
    const char* script = R"(
import sys, zipfile
target, count, key = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
plain = target + ".zip"
with zipfile.ZipFile(plain, "w") as archive:
    for i in range(count):
        archive.writestr(str(i), b"")
table = bytes((((b ^ key) << 4) | ((b ^ key) >> 4)) & 0xFF for b in range(256))
open(target, "wb").write(open(plain, "rb").read().translate(table))
)";
    const auto made =
        test::runProcess({"python3", "-c", script, package.string(), std::to_string(count), scrambleKeyText()});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return plat::readWholeFile(package).value_or("");
}

/// The stored package with its end record stating `count` entries, through
/// a ZIP64 end record placed before it when the count needs one; the
/// entries themselves stay as they are. The package must have no comment,
/// as the build packs them.
inline std::string statingEntries(const std::string& stored, std::uint64_t count) {
    std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
    descramblePackage(bytes);
    const auto put = [](std::vector<std::uint8_t>& to, std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) to[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const std::size_t end = bytes.size() - 22;
    if (count > 0xFFFF) {
        std::vector<std::uint8_t> zip64(56 + 20, 0);
        put(zip64, 0, 0x06064b50, 4);
        put(zip64, 4, 44, 8);
        put(zip64, 12, 45, 2);
        put(zip64, 14, 45, 2);
        put(zip64, 24, count, 8);
        put(zip64, 32, count, 8);
        for (int i = 0; i < 4; ++i) {
            zip64[40 + i] = bytes[end + 12 + i];  // the directory's size
            zip64[48 + i] = bytes[end + 16 + i];  // and where it starts
        }
        put(zip64, 56, 0x07064b50, 4);
        put(zip64, 56 + 8, end, 8);
        put(zip64, 56 + 16, 1, 4);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), zip64.begin(), zip64.end());
    }
    const std::size_t record = bytes.size() - 22;
    put(bytes, record + 8, std::min<std::uint64_t>(count, 0xFFFF), 2);
    put(bytes, record + 10, std::min<std::uint64_t>(count, 0xFFFF), 2);
    const std::uint8_t key = packageScrambleByte();
    std::string scrambled;
    for (const std::uint8_t byte : bytes) {
        const auto mixed = static_cast<std::uint8_t>(byte ^ key);
        scrambled += static_cast<char>(static_cast<std::uint8_t>((mixed << 4) | (mixed >> 4)));
    }
    return scrambled;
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
