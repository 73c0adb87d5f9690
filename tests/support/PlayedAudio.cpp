/*
 * Reads the PCM out of a WAV file and examines it: by comparison with an ffmpeg decode, by cutting
 * out pauses or by measuring pitch. Bytes from wavData pass through samplesOf to become
 * interleaved samples, so an even index is the left channel throughout.
 */
#include "support/PlayedAudio.h"

#include "support/GeneratedMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace test {

std::vector<char> wavData(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Chunks follow the 12-byte RIFF header, each a 4-byte id and a 4-byte size before its body; a
    // file without a data chunk gives an empty result.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::string(bytes.data() + at, 4) == "data") {
            // A size field that claims more than the file holds is cut back to the bytes present.
            const std::size_t end = std::min(bytes.size(), at + 8 + size);
            return {bytes.begin() + static_cast<long>(at + 8), bytes.begin() + static_cast<long>(end)};
        }
        at += 8 + size;
    }
    return {};
}

std::vector<std::int16_t> samplesOf(const std::vector<char>& data) {
    std::vector<std::int16_t> samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> withoutSilence(const std::vector<char>& data, std::size_t shortestSilence) {
    std::vector<std::int16_t> samples = samplesOf(data);
    samples.resize(samples.size() / 2 * 2);  // whole frames
    std::vector<std::int16_t> kept;
    kept.reserve(samples.size());
    std::size_t silentFrom = 0;  // first frame of the current run of zero frames
    // Runs one step past the last frame so that a closing run of zeros is judged too. With a limit
    // of 64, a run of 63 zero frames is copied and one of 64 is dropped.
    for (std::size_t frame = 0; frame <= samples.size() / 2; ++frame) {
        const bool end = frame == samples.size() / 2;
        if (!end && samples[2 * frame] == 0 && samples[2 * frame + 1] == 0) continue;
        if (frame - silentFrom < shortestSilence) {
            kept.insert(kept.end(), samples.begin() + static_cast<long>(2 * silentFrom),
                        samples.begin() + static_cast<long>(2 * frame));
        }
        if (!end) kept.insert(kept.end(), {samples[2 * frame], samples[2 * frame + 1]});
        silentFrom = frame + 1;
    }
    return kept;
}

void expectPlayedAsDecoded(const std::filesystem::path& wav, const std::filesystem::path& song, double left,
                           double right) {
    const std::vector<std::int16_t> played = samplesOf(wavData(wav));
    const std::vector<std::int16_t> expected = samplesOf(decodeWithFfmpeg(song, {}, {"-ac", "2", "-ar", "44100"}));
    // Leaves this function on a length mismatch, so the loop never indexes past `played`.
    ASSERT_EQ(played.size(), expected.size());
    const std::size_t fadeSamples = (44100 + 4410) * 2;
    std::size_t differing = 0;
    for (std::size_t i = fadeSamples; i < expected.size(); ++i) {
        const double scale = i % 2 == 0 ? left : right;
        if (std::abs(played[i] - std::lround(expected[i] * scale)) > 1) ++differing;
    }
    EXPECT_EQ(differing, 0u);
}

double toneFrequency(const std::vector<std::int16_t>& stereo, int rate) {
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    for (std::size_t at = 2; at + 1 < stereo.size(); at += 2) {
        if (stereo[at - 2] < 0 && stereo[at] >= 0) {
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // n crossings enclose n - 1 periods, and indexes are halved into frames: 441 crossings over
    // 44100 frames at 44100 Hz give 440.
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>((last - first) / 2);
}

}  // namespace test
