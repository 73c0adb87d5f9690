/*
 * Compares seeds that a test builds in memory with the files in the source tree, after writing
 * them there first when the environment asks for it. The text overload turns its strings into
 * bytes and hands them to the byte overload.
 */
#include "support/FuzzSeeds.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace test {

void expectCommittedFuzzSeeds(std::string_view target, const std::map<std::string, std::vector<std::uint8_t>>& seeds) {
    const auto folder = std::filesystem::path(PLIMO_SOURCE_DIR) / "fuzz" / "corpus" / target;
    const char* write = std::getenv("PLIMO_WRITE_FUZZ_SEEDS");
    // The value must be exactly "1"; unset or "0" only compares.
    const bool rewrite = write != nullptr && std::string_view(write) == "1";
    for (const auto& [name, bytes] : seeds) {
        if (rewrite) {
            std::filesystem::create_directories(folder);
            writeFileBytes(folder / name, bytes);
        }
        // Read back after a rewrite too, so a write that failed still fails the test.
        EXPECT_EQ(readFileBytes(folder / name), bytes) << folder / name;
    }
}

void expectCommittedFuzzSeeds(std::string_view target, const std::map<std::string, std::string>& seeds) {
    std::map<std::string, std::vector<std::uint8_t>> bytes;
    for (const auto& [name, text] : seeds) bytes.emplace(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    expectCommittedFuzzSeeds(target, bytes);
}

}  // namespace test
