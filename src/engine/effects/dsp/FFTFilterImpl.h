#pragma once

#include "engine/effects/dsp/KissFftrPlan.h"

#include <array>
#include <span>
#include <vector>

namespace PlimoPlayer {

/// Fast convolution of a stream of N-sample blocks with one response of at
/// most N + 1 taps: overlap-add with one partition and FFTs of 2N points.
/// Spectra are N + 1 complex bins given as 2N + 2 floats (real, imaginary
/// interleaved). All buffers and both plans are made at construction, so
/// `Feed` and `Output` never allocate.
/// Thread contract: none; its owner serialises the calls.
class FFTFilterImpl {
public:
    explicit FFTFilterImpl(int blockSize);

    int blockSize() const { return blockSize_; }

    /// The kernel becomes the response (at most 2N samples) zero-padded.
    void SetKernel(std::span<const float> response);
    void SetKernelSpectrum(std::span<const float> spectrum);
    /// kernel = spectrum x kernel, bin by bin.
    void MultiplyKernelSpectrum(std::span<const float> spectrum);
    /// kernel = spectrum of the response x kernel.
    void ConvolveKernel(std::span<const float> response);
    /// The forward FFT of the signal (at most 2N samples) zero-padded to 2N.
    std::vector<float> Spectrum(std::span<const float> signal);
    /// The 2N samples of the inverse FFT, divided by 2N.
    std::vector<float> InverseSpectrum(std::span<const float> spectrum);

    /// Convolves one block of N samples with the kernel.
    void Feed(std::span<const float> block);
    /// The N output samples of the last fed block; resizes `block` to N.
    void Output(std::vector<float>& block) const;

private:
    void transform(std::span<const float> signal, std::vector<kiss_fft_cpx>& bins);

    int blockSize_;
    int fftSize_;
    std::vector<float> padded_;
    std::vector<kiss_fft_cpx> kernelSpectrum_;
    int current_ = 0;
    std::array<std::vector<float>, 2> timeBuffers_;
    std::array<std::vector<kiss_fft_cpx>, 2> inputSpectra_;
    std::vector<kiss_fft_cpx> product_;
    KissFftrPlan forward_;
    KissFftrPlan inverse_;
};

}  // namespace PlimoPlayer
