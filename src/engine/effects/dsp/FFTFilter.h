#pragma once

#include <memory>
#include <span>
#include <vector>

namespace PlimoPlayer {

class FFTFilterImpl;

/// Fast convolution of N-sample blocks with a response of at most N + 1
/// taps; see `FFTFilterImpl`, to which every operation goes.
/// Thread contract: none; its owner serialises the calls.
class FFTFilter {
public:
    explicit FFTFilter(int blockSize);
    ~FFTFilter();
    FFTFilter(const FFTFilter&) = delete;
    FFTFilter& operator=(const FFTFilter&) = delete;

    void SetKernel(std::span<const float> response);
    void SetKernelSpectrum(std::span<const float> spectrum);
    void MultiplyKernelSpectrum(std::span<const float> spectrum);
    void ConvolveKernel(std::span<const float> response);
    std::vector<float> Spectrum(std::span<const float> signal);
    std::vector<float> InverseSpectrum(std::span<const float> spectrum);
    void Feed(std::span<const float> block);
    void Output(std::vector<float>& block) const;

private:
    std::unique_ptr<FFTFilterImpl> impl_;
};

}  // namespace PlimoPlayer
