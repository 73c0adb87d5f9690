#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test {

/// Expects the committed seed corpus of the fuzz target `target` to hold
/// exactly these files as the test makes them, so the seeds follow the
/// formats they stand for. PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew into
/// the source tree.
void expectCommittedFuzzSeeds(std::string_view target, const std::map<std::string, std::vector<std::uint8_t>>& seeds);
void expectCommittedFuzzSeeds(std::string_view target, const std::map<std::string, std::string>& seeds);

}  // namespace test
