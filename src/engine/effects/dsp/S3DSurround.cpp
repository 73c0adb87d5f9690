/*
 * Widens stereo in place; the setters refresh the coefficients, so process needs only sums and two
 * products per frame.
 */
#include "engine/effects/dsp/S3DSurround.h"

namespace PlimoPlayer {

void S3DSurround::setWidth(float width) {
    width_ = width;
    recompute();
}

void S3DSurround::setCentreGain(float gain) {
    centreGain_ = gain;
    recompute();
}

void S3DSurround::recompute() {
    sideFactor_ = 1.0f + width_;
    // Width 1 gives 1/3, so centre gets 1/3 and side 2/3 at unit gain; negative widths keep 1/2.
    normaliser_ = 1.0f / fMax(2.0f + width_, 2.0f);
    centreCoefficient_ = centreGain_ * normaliser_;
    sideCoefficient_ = sideFactor_ * normaliser_;
}

void S3DSurround::process(float* samples, int frames) const {
    for (int i = 0; i < frames; ++i) {
        float& left = samples[2 * i];
        float& right = samples[2 * i + 1];
        const float centre = centreCoefficient_ * (left + right);
        const float side = sideCoefficient_ * (right - left);
        left = centre - side;
        right = centre + side;
    }
}

}  // namespace PlimoPlayer
