#pragma once

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// The committed seeds of a fuzz target must stay what its test makes;
// PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew into the source tree.
inline void ExpectNetFuzzSeeds(std::string_view target, const std::map<std::string, std::string>& seeds) {
    const auto folder = std::filesystem::path(PLIMO_SOURCE_DIR) / "fuzz" / "corpus" / target;
    const char* write = std::getenv("PLIMO_WRITE_FUZZ_SEEDS");
    for (const auto& [name, text] : seeds) {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        if (write && std::string_view(write) == "1") {
            std::filesystem::create_directories(folder);
            test::writeFileBytes(folder / name, bytes);
        }
        EXPECT_EQ(test::readFileBytes(folder / name), bytes) << folder / name;
    }
}
