/*
 * Convolves a stream with a kernel by overlap-add in the frequency domain. Each fed block of N
 * samples is zero-padded to 2N, transformed, multiplied by the kernel's spectrum and transformed
 * back. Output then adds the first half of the newest result to the second half of the one before.
 * Set the kernel first, then call Feed and Output once each per block; a second Feed without
 * Output loses a block.
 */
#include "engine/effects/dsp/FFTFilterImpl.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {

// Complex product: (1 + 2i)(3 + 4i) gives 3 - 8 = -5 and 4 + 6 = 10.
kiss_fft_cpx times(const kiss_fft_cpx& a, const kiss_fft_cpx& b) {
    return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
}

/// Reads up to bins.size() complex values from interleaved floats; bins
/// the spectrum does not reach are zero.
void readBins(std::span<const float> spectrum, std::vector<kiss_fft_cpx>& bins) {
    for (size_t k = 0; k < bins.size(); ++k) {
        bins[k].r = 2 * k < spectrum.size() ? spectrum[2 * k] : 0.0f;
        bins[k].i = 2 * k + 1 < spectrum.size() ? spectrum[2 * k + 1] : 0.0f;
    }
}

}  // namespace

// A real transform of 2N points has N + 1 distinct bins. N samples through N + 1 taps give 2N
// results, which just fit without wrapping round.
FFTFilterImpl::FFTFilterImpl(int blockSize)
    : blockSize_(blockSize),
      fftSize_(2 * blockSize),
      padded_(size_t(fftSize_)),
      kernelSpectrum_(size_t(blockSize) + 1),
      timeBuffers_{std::vector<float>(size_t(fftSize_)), std::vector<float>(size_t(fftSize_))},
      inputSpectra_{std::vector<kiss_fft_cpx>(size_t(blockSize) + 1), std::vector<kiss_fft_cpx>(size_t(blockSize) + 1)},
      product_(size_t(blockSize) + 1),
      forward_(fftSize_, KissFftrPlan::Direction::kForward),
      inverse_(fftSize_, KissFftrPlan::Direction::kInverse) {}

void FFTFilterImpl::transform(std::span<const float> signal, std::vector<kiss_fft_cpx>& bins) {
    const size_t used = std::min(signal.size(), padded_.size());
    std::copy_n(signal.begin(), used, padded_.begin());
    // Clears what a longer earlier signal left behind; samples beyond 2N are ignored.
    std::fill(padded_.begin() + std::ptrdiff_t(used), padded_.end(), 0.0f);
    forward_.forward(padded_.data(), bins.data());
}

void FFTFilterImpl::SetKernel(std::span<const float> response) { transform(response, kernelSpectrum_); }

void FFTFilterImpl::SetKernelSpectrum(std::span<const float> spectrum) { readBins(spectrum, kernelSpectrum_); }

void FFTFilterImpl::MultiplyKernelSpectrum(std::span<const float> spectrum) {
    readBins(spectrum, product_);
    // product_ serves as scratch here, which is harmless because Feed rewrites all of it.
    for (size_t k = 0; k < kernelSpectrum_.size(); ++k) kernelSpectrum_[k] = times(product_[k], kernelSpectrum_[k]);
}

void FFTFilterImpl::ConvolveKernel(std::span<const float> response) {
    transform(response, product_);
    // Spectra multiply where responses convolve: 3 taps with 3 taps make 5, the limit for N = 4.
    for (size_t k = 0; k < kernelSpectrum_.size(); ++k) kernelSpectrum_[k] = times(product_[k], kernelSpectrum_[k]);
}

std::vector<float> FFTFilterImpl::Spectrum(std::span<const float> signal) {
    std::vector<kiss_fft_cpx> bins(size_t(blockSize_) + 1);
    transform(signal, bins);
    std::vector<float> spectrum(2 * bins.size());
    for (size_t k = 0; k < bins.size(); ++k) {
        spectrum[2 * k] = bins[k].r;
        spectrum[2 * k + 1] = bins[k].i;
    }
    return spectrum;
}

std::vector<float> FFTFilterImpl::InverseSpectrum(std::span<const float> spectrum) {
    std::vector<kiss_fft_cpx> bins(size_t(blockSize_) + 1);
    readBins(spectrum, bins);
    std::vector<float> samples(static_cast<size_t>(fftSize_));
    inverse_.inverse(bins.data(), samples.data());
    // A kiss forward and inverse pair scales by the transform length, so N = 4 needs a factor of
    // 1/8.
    const float scale = 1.0f / static_cast<float>(fftSize_);
    for (float& s : samples) s *= scale;
    return samples;
}

void FFTFilterImpl::Feed(std::span<const float> block) {
    // The previous result stays in the other buffer, as its second half is still owed. That tail
    // keeps the kernel it was made with, even if the kernel has changed since.
    current_ = 1 - current_;
    std::vector<float>& time = timeBuffers_[size_t(current_)];
    std::vector<kiss_fft_cpx>& input = inputSpectra_[size_t(current_)];
    const size_t used = std::min(block.size(), size_t(blockSize_));
    std::copy_n(block.begin(), used, time.begin());
    // An empty block becomes all zeros, so the next Output delivers just the remaining tail.
    std::fill(time.begin() + std::ptrdiff_t(used), time.end(), 0.0f);
    forward_.forward(time.data(), input.data());
    for (size_t k = 0; k < product_.size(); ++k) product_[k] = times(input[k], kernelSpectrum_[k]);
    inverse_.inverse(product_.data(), time.data());
    const float scale = 1.0f / static_cast<float>(fftSize_);
    for (float& s : time) s *= scale;
}

void FFTFilterImpl::Output(std::vector<float>& block) const {
    block.resize(size_t(blockSize_));
    const std::vector<float>& newest = timeBuffers_[size_t(current_)];
    const std::vector<float>& older = timeBuffers_[size_t(1 - current_)];
    // For N = 4, samples 0 to 3 of the newest result meet samples 4 to 7 of the older one. Nothing
    // is consumed, so a repeated call returns the same block.
    for (int i = 0; i < blockSize_; ++i) block[size_t(i)] = newest[size_t(i)] + older[size_t(blockSize_ + i)];
}

}  // namespace PlimoPlayer
