#include "ToolOracle.h"

#include "support/Process.h"

#include <fstream>
#include <iterator>
#include <random>

namespace test {

plat::Bytes bytesOf(std::string_view text) { return plat::Bytes(text.begin(), text.end()); }

void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

plat::Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return plat::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<plat::Bytes> toolOutput(const std::vector<std::string>& argv) {
    const ProcessResult result = runProcess(argv);
    if (result.exitCode != 0) return std::nullopt;
    return bytesOf(result.output);
}

std::optional<std::string> toolLine(const std::vector<std::string>& argv) {
    ProcessResult result = runProcess(argv);
    if (result.exitCode != 0) return std::nullopt;
    while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == '\r')) {
        result.output.pop_back();
    }
    return result.output;
}

plat::Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    plat::Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(engine));
    return bytes;
}

}  // namespace test
