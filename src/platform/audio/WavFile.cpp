/*
 * Loads a RIFF/WAVE file into memory and turns its first data chunk into samples. The parser walks
 * the chunks in file order, remembers the format from a "fmt " chunk and returns as soon as it
 * reaches the data, so the format has to come first. Numbers are put together byte by byte, which
 * makes the result independent of the host's byte order and of alignment.
 */
#include "platform/audio/WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace plat {

namespace {

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::optional<WavSound> parseWav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    std::optional<AudioFormat> format;
    std::size_t at = 12;
    // The offset never exceeds the size here, so the subtraction cannot wrap. Fewer than 8 bytes
    // cannot hold a chunk header and end the walk.
    while (bytes.size() - at >= 8) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::size_t size = get32(chunk + 4);
        const std::size_t available = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below reach 16 bytes into the chunk's body.
            if (size < 16 || size > available) return std::nullopt;
            const std::uint16_t encoding = get16(chunk + 8);
            const std::uint16_t channels = get16(chunk + 10);
            const std::uint32_t rate = get32(chunk + 12);
            const std::uint16_t bits = get16(chunk + 22);
            if (encoding != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0 || rate > 384000) {
                return std::nullopt;
            }
            format = AudioFormat{static_cast<int>(rate), channels};
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return std::nullopt;
            const std::size_t frameBytes = static_cast<std::size_t>(format->bytesPerFrame());
            // With 12 bytes declared, 10 present and 4-byte frames, 10 / 4 * 4 keeps 8 bytes,
            // which is 4 samples.
            const std::size_t usable = std::min(size, available) / frameBytes * frameBytes;
            WavSound sound{*format, std::vector<std::int16_t>(usable / 2)};
            for (std::size_t i = 0; i < sound.samples.size(); ++i) {
                sound.samples[i] = static_cast<std::int16_t>(get16(chunk + 8 + 2 * i));
            }
            return sound;
        }
        if (size > available) return std::nullopt;
        // Chunks are padded to an even size.
        at += 8 + size + (size & 1);
        if (at > bytes.size()) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<WavSound> readWavFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseWav(bytes);
}

}  // namespace plat
