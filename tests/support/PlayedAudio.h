#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test {

/// The bytes of a WAV file's data chunk.
std::vector<char> wavData(const std::filesystem::path& path);

/// The signed 16-bit samples in `data`.
std::vector<std::int16_t> samplesOf(const std::vector<char>& data);

/// Stereo 16-bit samples with every silence of `shortestSilence` frames or
/// more taken out: what a player played, without the pauses between.
std::vector<std::int16_t> withoutSilence(const std::vector<char>& data, std::size_t shortestSilence = 64);

/// The player fades in over its first second; from then on what it played
/// into the WAV file at `wav` equals a direct decode of `song` to 44.1 kHz
/// stereo, within one step, scaled by `left` and `right`.
void expectPlayedAsDecoded(const std::filesystem::path& wav, const std::filesystem::path& song, double left = 1,
                           double right = 1);

/// The frequency of a tone in interleaved 16-bit stereo at `rate`, from
/// the rising zero crossings of its left channel.
double toneFrequency(const std::vector<std::int16_t>& stereo, int rate);

}  // namespace test
