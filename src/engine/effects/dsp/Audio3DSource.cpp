#include "engine/effects/dsp/Audio3DSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace PlimoPlayer {

Audio3DSource::Audio3DSource(int sampleRate, int blockSize)
    : blockSize_(blockSize),
      window_(size_t(blockSize)),
      previousInput_(size_t(blockSize)),
      hrtf_(sampleRate, blockSize),
      filterLeft_(blockSize),
      filterRight_(blockSize),
      oldLeft_(size_t(blockSize)),
      oldRight_(size_t(blockSize)),
      newLeft_(size_t(blockSize)),
      newRight_(size_t(blockSize)) {
    // Rises from 0 to 1 as sin^2; read backwards it is cos^2, so the two
    // halves of a cross-fade always add up to 1.
    for (int i = 0; i < blockSize; ++i) {
        const double s = std::sin(i * (std::numbers::pi / 2.0) / (blockSize - 1));
        window_[size_t(i)] = static_cast<float>(s * s);
    }
    filterLeft_.SetKernelSpectrum(hrtf_.LeftSpectrum());
    filterRight_.SetKernelSpectrum(hrtf_.RightSpectrum());
}

void Audio3DSource::SetPosition(float elevation, float azimuth, float distance) {
    elevation_ = elevation;
    azimuth_ = azimuth;
    // std::max keeps the reference distance for a distance that is not a
    // number as well.
    distance_ = std::max(kHrirSet.referenceDistance, distance);
    gain_ = kHrirSet.referenceDistance / distance_;
}

void Audio3DSource::Process(std::span<const float> input, std::span<float> leftEar, std::span<float> rightEar) {
    filterLeft_.Feed(input);
    filterLeft_.Output(oldLeft_);
    filterRight_.Feed(input);
    filterRight_.Output(oldRight_);

    const size_t n = size_t(blockSize_);
    if (hrtf_.Select(elevation_, azimuth_)) {
        filterLeft_.SetKernelSpectrum(hrtf_.LeftSpectrum());
        filterRight_.SetKernelSpectrum(hrtf_.RightSpectrum());
        // Feeding the previous block again rebuilds the overlap tail that
        // the new responses would have left.
        filterLeft_.Feed(previousInput_);
        filterLeft_.Feed(input);
        filterLeft_.Output(newLeft_);
        filterRight_.Feed(previousInput_);
        filterRight_.Feed(input);
        filterRight_.Output(newRight_);
        for (size_t i = 0; i < n; ++i) {
            leftEar[i] = oldLeft_[i] * window_[n - 1 - i] + newLeft_[i] * window_[i];
            rightEar[i] = oldRight_[i] * window_[n - 1 - i] + newRight_[i] * window_[i];
        }
    } else {
        std::copy_n(oldLeft_.begin(), n, leftEar.begin());
        std::copy_n(oldRight_.begin(), n, rightEar.begin());
    }
    std::copy_n(input.begin(), n, previousInput_.begin());
    for (size_t i = 0; i < n; ++i) {
        leftEar[i] *= gain_;
        rightEar[i] *= gain_;
    }
}

}  // namespace PlimoPlayer
