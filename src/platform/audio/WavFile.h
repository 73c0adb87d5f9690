#pragma once

#include "platform/audio/AudioSink.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace plat {

/// A sound read from a WAV file of 16-bit integer PCM.
struct WavSound {
    AudioFormat format;
    /// Interleaved, whole frames only.
    std::vector<std::int16_t> samples;

    double durationSeconds() const { return static_cast<double>(samples.size()) / format.channels / format.sampleRate; }
};

/// The sound in the bytes of a RIFF/WAVE file: one "fmt " chunk of integer
/// PCM with 16 bits per sample, 1 or 2 channels, then a "data" chunk; other
/// chunks are skipped. Nothing for anything else, or a chunk that runs past
/// the end (a "data" chunk cut short keeps the whole frames it holds).
std::optional<WavSound> parseWav(std::span<const std::uint8_t> bytes);
/// The file's sound; nothing when it cannot be read or parsed.
std::optional<WavSound> readWavFile(const std::filesystem::path& file);

}  // namespace plat
