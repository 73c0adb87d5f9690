#pragma once

#include <kissfft/kiss_fftr.h>

#include <memory>

namespace PlimoPlayer {

/// Owns one real-input FFT plan of an even size. Both directions are
/// unscaled: a forward and an inverse transform multiply by the size.
/// Throws std::bad_alloc when the plan cannot be made.
class KissFftrPlan {
public:
    enum class Direction { kForward, kInverse };

    KissFftrPlan(int size, Direction direction);

    /// size samples in, size / 2 + 1 bins out.
    void forward(const float* samples, kiss_fft_cpx* bins) const { kiss_fftr(plan_.get(), samples, bins); }
    /// size / 2 + 1 bins in, size samples out.
    void inverse(const kiss_fft_cpx* bins, float* samples) const { kiss_fftri(plan_.get(), bins, samples); }

private:
    struct Free {
        void operator()(kiss_fftr_cfg plan) const { kiss_fftr_free(plan); }
    };
    std::unique_ptr<kiss_fftr_state, Free> plan_;
};

}  // namespace PlimoPlayer
