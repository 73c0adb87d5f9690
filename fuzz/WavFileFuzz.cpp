// WAV bytes are read from files. Whatever the bytes, a sound comes out with
// a usable format and whole frames, and reading a prefix never yields more
// samples than the whole.
#include "platform/audio/WavFile.h"

#include <cstdint>
#include <span>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto sound = plat::parseWav(bytes);
    if (!sound) return 0;
    Require(sound->format.channels == 1 || sound->format.channels == 2);
    Require(sound->format.sampleRate > 0);
    Require(sound->samples.size() % static_cast<std::size_t>(sound->format.channels) == 0);
    Require(sound->samples.size() * 2 <= size);
    if (const auto prefix = plat::parseWav(bytes.first(size / 2))) {
        Require(prefix->samples.size() <= sound->samples.size());
    }
    return 0;
}
