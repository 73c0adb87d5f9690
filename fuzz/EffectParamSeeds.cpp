// Writes the seed corpus of EffectParamFuzz from the records the effect
// tests use. Run it again when they change:
//   build-fuzz/EffectParamSeeds fuzz/corpus/EffectParamFuzz
#include "EffectParamInput.h"

#include <fstream>
#include <map>
#include <string>

using effect_param_input::Record;

// The one argument is the corpus directory, which must already exist because ofstream creates
// files but no directories. A wrong argument count returns 2, a file that cannot be written
// returns 1.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Each key or value list may hold at most 8 numbers, since Decode takes the count bytes modulo
    // 9; "stage-schedule" uses all 8. "pitch-up" becomes 10 bytes: counts 1 and 1, then the int32s
    // 0 and 3.
    const std::map<std::string, std::vector<Record>> seeds = {
        {"pitch-up", {{{0}, {3}}}},
        {"pitch-down", {{{0}, {-4}}}},
        {"tempo-fast", {{{2}, {200}}}},
        {"tempo-slow", {{{2}, {50}}}},
        {"rate", {{{1}, {150}}}},
        {"rate-zero-tempo-negative", {{{2}, {200}}, {{1}, {0}}, {{2}, {-100}}}},
        {"keys-in-order", {{{9, 0, 1, 0}, {-4, 100, 2}}, {{0, 0}, {5}}}},
        {"first-key", {{{0}, {5}}}},
        {"bands", {{{0, 1, 2, 3, 4}, {6, -6, 3, 0, 12}}}},
        {"empty-values", {{{0, 1}, {}}}},
        {"room-and-harmonics", {{{0, 1, 3, 5}, {3, 2, 50, 20}}, {{0}, {6}}}},
        {"harmonic-count-past-keys", {{{1, 12, 2}, {7, 90, 40}}}},
        {"stage-schedule", {{{0}, {0, 0, 0, 0, 1000, 0, 0, 0}}}},
    };
    for (const auto& [name, records] : seeds) {
        const std::vector<std::uint8_t> bytes = effect_param_input::Encode(records);
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open shows up here too, as writing to a failed stream leaves it failed.
        if (!out) return 1;
    }
    return 0;
}
