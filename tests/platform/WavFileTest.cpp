/*
 * Builds small WAV files in memory and checks that the parser either returns the expected samples
 * or refuses the file. `wav` lays out the chunks from a `Shape`, whose defaults give two frames of
 * 16-bit stereo, so a case names just the fields it changes.
 */
#include "platform/audio/WavFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes the low `bytes` bytes of `v`, lowest first, as RIFF wants: 8000 (0x1F40) in 4 bytes
// becomes 40 1F 00 00.
void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters, so `text` must have at least four; "fmt " needs its space.
void tag(std::vector<std::uint8_t>& out, const char* text) { out.insert(out.end(), text, text + 4); }

struct Shape {
    std::uint16_t encoding = 1, channels = 2, bits = 16;
    std::uint32_t rate = 8000;
    bool extraChunk = false;
    bool fmtFirst = true;
    std::uint32_t dataBytes = 8;     // what the header claims
    std::uint32_t presentBytes = 8;  // what follows it
};

std::vector<std::uint8_t> wav(const Shape& shape) {
    std::vector<std::uint8_t> fmt, data, out;
    tag(fmt, "fmt ");
    put(fmt, 16, 4);
    put(fmt, shape.encoding, 2);
    put(fmt, shape.channels, 2);
    put(fmt, shape.rate, 4);
    put(fmt, shape.rate * shape.channels * 2, 4);
    put(fmt, shape.channels * 2u, 2);
    put(fmt, shape.bits, 2);
    tag(data, "data");
    put(data, shape.dataBytes, 4);
    for (std::uint32_t i = 0; i < shape.presentBytes; ++i) data.push_back(static_cast<std::uint8_t>(i + 1));
    tag(out, "RIFF");
    // The RIFF size stays 0, so the accepted cases also show that the parser does not rely on it.
    put(out, 0, 4);
    tag(out, "WAVE");
    if (shape.extraChunk) {
        tag(out, "LIST");
        put(out, 3, 4);
        out.insert(out.end(), {1, 2, 3, 0});  // odd size, padded
    }
    const auto& first = shape.fmtFirst ? fmt : data;
    const auto& second = shape.fmtFirst ? data : fmt;
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

}  // namespace

TEST(WavFile, ReadsSixteenBitPcmAndRefusesTheRest) {
    struct Case {
        const char* name;
        Shape shape;
        int samples;  // -1: refused
    };
    // In the cut chunk, 7 bytes at 4 bytes a stereo frame hold one whole frame, hence 2 samples;
    // the 3 bytes left over are dropped.
    const Case cases[] = {
        {"stereo", {}, 4},
        {"mono", {.channels = 1}, 4},
        {"a chunk before fmt is skipped", {.extraChunk = true}, 4},
        {"a cut data chunk keeps whole frames", {.dataBytes = 100, .presentBytes = 7}, 2},
        {"float samples", {.encoding = 3}, -1},
        {"8-bit samples", {.bits = 8}, -1},
        {"three channels", {.channels = 3}, -1},
        {"rate 0", {.rate = 0}, -1},
        {"data before fmt", {.fmtFirst = false}, -1},
    };
    for (const auto& c : cases) {
        const auto sound = plat::parseWav(wav(c.shape));
        if (c.samples < 0) {
            EXPECT_FALSE(sound) << c.name;
            continue;
        }
        ASSERT_TRUE(sound) << c.name;
        EXPECT_EQ(static_cast<int>(sound->samples.size()), c.samples) << c.name;
        EXPECT_EQ(sound->format.channels, c.shape.channels) << c.name;
        // The data bytes count up from 1, so the first sample is 01 02, low byte first.
        EXPECT_EQ(sound->samples[0], 0x0201) << c.name;
    }
    EXPECT_FALSE(plat::parseWav(std::vector<std::uint8_t>{'R', 'I', 'F', 'X'}));
    EXPECT_FALSE(plat::readWavFile("/nonexistent/login.wav"));
}
