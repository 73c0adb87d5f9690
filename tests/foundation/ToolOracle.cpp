/*
 * Runs outside programs for the crypto tests and makes their input bytes. A non-zero exit code
 * becomes an empty optional, so callers must check before using the output.
 */
#include "ToolOracle.h"

#include "support/Process.h"

#include <fstream>
#include <iterator>
#include <random>

namespace test {

plat::Bytes bytesOf(std::string_view text) { return plat::Bytes(text.begin(), text.end()); }

std::optional<plat::Bytes> toolOutput(const std::vector<std::string>& argv) {
    const ProcessResult result = runProcess(argv);
    if (result.exitCode != 0) return std::nullopt;
    return bytesOf(result.output);
}

std::optional<std::string> toolLine(const std::vector<std::string>& argv) {
    ProcessResult result = runProcess(argv);
    if (result.exitCode != 0) return std::nullopt;
    // Removes a whole run of trailing breaks, so "abc\r\n" gives "abc"; breaks inside the text
    // stay.
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == '\r')) {
        result.output.pop_back();
    }
    return result.output;
}

plat::Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    // Draws int values because the standard distribution is not defined for byte-sized types. The
    // same seed repeats the same bytes with a given standard library.
    std::uniform_int_distribution<int> byte(0, 255);
    plat::Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(engine));
    return bytes;
}

}  // namespace test
