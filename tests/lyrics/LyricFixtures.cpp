/*
 * Runs the Python fixture script once per program, on the first call to shared(), and serves the
 * files it wrote from a temporary folder. The folder belongs to the static object, so the files
 * last until the program ends.
 */
#include "LyricFixtures.h"

#include "lyrics/parser/ZQLyricParser.h"
#include "support/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string keyHex() {
    std::string hex;
    for (std::uint8_t byte : ZQLyricParser::kScrambleKey) {
        // Two hex digits and the terminating NUL.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

}  // namespace

const LyricFixtures& LyricFixtures::shared() {
    static const LyricFixtures fixtures;
    return fixtures;
}

LyricFixtures::LyricFixtures() {
    // Key and cap come from the parser's constants, so the fixtures follow any change to them.
    const test::ProcessResult result =
        test::runProcess({"python3", LYRIC_FIXTURE_SCRIPT, "--key", keyHex(), "--cap",
                          std::to_string(ZQLyricParser::kMaxInflatedLength), "--out", folder_.path().string()});
    EXPECT_EQ(result.exitCode, 0) << "the fixture script failed";
}

std::vector<std::uint8_t> LyricFixtures::bytes(const std::string& name) const {
    std::vector<std::uint8_t> data = test::readFileBytes(folder_ / name);
    // Non-fatal: a missing fixture is reported and the caller still gets an empty vector.
    EXPECT_FALSE(data.empty()) << "no fixture " << name;
    return data;
}

std::string LyricFixtures::text(const std::string& name) const {
    const std::vector<std::uint8_t> data = bytes(name);
    return std::string(data.begin(), data.end());
}
