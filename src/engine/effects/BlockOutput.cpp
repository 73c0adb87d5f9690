/*
 * Returns an effect's samples in the caller's block when they fit and in a new buffer otherwise.
 */
#include "engine/effects/BlockOutput.h"

#include <cstring>
#include <new>

namespace PlimoPlayer {

void handOutSamples(const int16_t* samples, int count, short* in, int size, char** out, int* outSize) {
    const size_t bytes = size_t(count) * sizeof(int16_t);
    int handed = 0;
    // 300 samples need 600 bytes, so a 1024-byte block takes them and its last 424 bytes keep
    // their old content.
    if (bytes <= size_t(size)) {
        if (bytes > 0) std::memmove(in, samples, bytes);
        handed = static_cast<int>(bytes);
    } else if (out != nullptr) {
        if (auto* grown = static_cast<char*>(::operator new(bytes, std::nothrow))) {
            std::memcpy(grown, samples, bytes);
            *out = grown;
            handed = static_cast<int>(bytes);
        }
    }
    if (outSize != nullptr) *outSize = handed;
}

}  // namespace PlimoPlayer
