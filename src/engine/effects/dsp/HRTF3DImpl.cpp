/*
 * Precomputes a left-ear and a right-ear spectrum for each table direction, so that changing
 * direction moves only an index and a mirror flag. The constructor ends with a `Select`, which
 * gives the getters a valid index from the start.
 */
#include "engine/effects/dsp/HRTF3DImpl.h"

#include "engine/effects/dsp/FFTFilter.h"

#include <cmath>
#include <cstdlib>

namespace PlimoPlayer {

HRTF3DImpl::HRTF3DImpl(int, int blockSize) {
    FFTFilter transform(blockSize);
    const int taps = kHrirSet.taps;
    for (int d = 0; d < kHrirSet.directionCount; ++d) {
        // Each direction takes two runs of taps: with 128 taps, direction 3 has its left ear at
        // 768 and its right ear at 896.
        const int16_t* const left = kHrirSet.data + size_t(d) * 2 * size_t(taps);
        const int16_t* const right = left + taps;
        EarPair& response = responses_[size_t(d)];
        for (int t = 0; t < taps; ++t) {
            response.first.push_back(static_cast<float>(left[t]) / 32767.0f);
            response.second.push_back(static_cast<float>(right[t]) / 32767.0f);
        }
        spectra_[size_t(d)] = {transform.Spectrum(response.first), transform.Spectrum(response.second)};
    }
    Select(0.0f, 0.0f);
}

bool HRTF3DImpl::Select(float elevation, float azimuth) {
    // The stored angles are those of the chosen table entry, not of the last request, so repeating
    // an in-between angle still runs the search.
    if (elevation == currentElevation_ && azimuth == currentAzimuth_) return false;
    // Not a direction at all: keep the one in use.
    if (!std::isfinite(azimuth)) return false;
    // Truncated, then wrapped into [-180, 180] as repeated turns would.
    double a = std::fmod(std::trunc(static_cast<double>(azimuth)), 360.0);
    // 270.9 has become 270 and turns into -90: the search then compares 90 with the table, and the
    // negative sign means exchanged ears.
    if (a < -180.0) a += 360.0;
    if (a > 180.0) a -= 360.0;
    const int wrapped = static_cast<int>(a);

    int chosen = 0;
    int nearest = -1;
    for (int i = 0; i < kHrirSet.directionCount; ++i) {
        const int distance = std::abs(std::abs(wrapped) - kHrirSet.directions[i][1]);
        // Equal distances go to the later direction.
        if (nearest < 0 || distance <= nearest) {
            nearest = distance;
            chosen = i;
        }
    }
    if (chosen == current_) return false;
    current_ = chosen;
    mirrored_ = wrapped < 0;
    currentElevation_ = static_cast<float>(kHrirSet.directions[chosen][0]);
    const auto tableAzimuth = static_cast<float>(kHrirSet.directions[chosen][1]);
    currentAzimuth_ = mirrored_ ? -tableAzimuth : tableAzimuth;
    return true;
}

// The reference keeps pointing at the old direction's spectrum, so fetch both ears again after
// `Select` returns true.
const std::vector<float>& HRTF3DImpl::LeftSpectrum() const {
    const EarPair& spectra = spectra_[size_t(current_)];
    return mirrored_ ? spectra.second : spectra.first;
}

const std::vector<float>& HRTF3DImpl::RightSpectrum() const {
    const EarPair& spectra = spectra_[size_t(current_)];
    return mirrored_ ? spectra.first : spectra.second;
}

}  // namespace PlimoPlayer
