/*
 * Forwards each operation unchanged to the implementation object it owns, which keeps the FFT
 * plans and buffers out of the public header.
 */
#include "engine/effects/dsp/FFTFilter.h"

#include "engine/effects/dsp/FFTFilterImpl.h"

namespace PlimoPlayer {

FFTFilter::FFTFilter(int blockSize) : impl_(std::make_unique<FFTFilterImpl>(blockSize)) {}

// Defined here, where FFTFilterImpl is a complete type, because unique_ptr must see the whole
// class to delete it; defaulting it in the header would not compile for users.
FFTFilter::~FFTFilter() = default;

void FFTFilter::SetKernel(std::span<const float> response) { impl_->SetKernel(response); }

void FFTFilter::SetKernelSpectrum(std::span<const float> spectrum) { impl_->SetKernelSpectrum(spectrum); }

void FFTFilter::MultiplyKernelSpectrum(std::span<const float> spectrum) { impl_->MultiplyKernelSpectrum(spectrum); }

void FFTFilter::ConvolveKernel(std::span<const float> response) { impl_->ConvolveKernel(response); }

std::vector<float> FFTFilter::Spectrum(std::span<const float> signal) { return impl_->Spectrum(signal); }

std::vector<float> FFTFilter::InverseSpectrum(std::span<const float> spectrum) {
    return impl_->InverseSpectrum(spectrum);
}

void FFTFilter::Feed(std::span<const float> block) { impl_->Feed(block); }

void FFTFilter::Output(std::vector<float>& block) const { impl_->Output(block); }

}  // namespace PlimoPlayer
