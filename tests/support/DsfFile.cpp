/*
 * Writes a small DSF file field by field, header sizes first and then a computed byte pattern, and
 * returns that pattern for comparison.
 */
#include "support/DsfFile.h"

#include <fstream>

namespace test {

namespace {
// Bytes go out in the host's order, which matches DSF's little-endian fields on a little-endian
// machine.
void putDsf32(std::ofstream& file, std::uint32_t value) { file.write(reinterpret_cast<const char*>(&value), 4); }
void putDsf64(std::ofstream& file, std::uint64_t value) { file.write(reinterpret_cast<const char*>(&value), 8); }
}  // namespace

std::vector<std::uint8_t> writeDsf(const std::filesystem::path& path, int blockGroups) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(blockGroups) * 8192);
    // Gives 3, 10, 17 and so on, wrapping at 256.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::ofstream file(path, std::ios::binary);
    file.write("DSD ", 4);
    putDsf64(file, 28);
    // The whole file's size: the three headers plus the data, so 8284 for one block group.
    putDsf64(file, 28 + 52 + 12 + data.size());
    putDsf64(file, 0);
    file.write("fmt ", 4);
    putDsf64(file, 52);
    putDsf32(file, 1);                    // format version
    putDsf32(file, 0);                    // raw DSD
    putDsf32(file, 2);                    // stereo
    putDsf32(file, 2);                    // channels
    putDsf32(file, 2822400);              // sampling frequency
    putDsf32(file, 1);                    // bits per sample: LSB first
    // Half the bytes belong to each channel, eight samples to a byte: 8192 bytes give 32768.
    putDsf64(file, data.size() / 2 * 8);  // samples per channel
    putDsf32(file, 4096);                 // block size per channel
    putDsf32(file, 0);
    file.write("data", 4);
    // The chunk size includes its own 12-byte header.
    putDsf64(file, 12 + data.size());
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

}  // namespace test
