#pragma once

namespace PlimoPlayer {

/// Stereo width: splits each frame into centre (sum) and side (difference),
/// scales the side by 1 + width and the centre by the centre gain, and
/// normalises both so that widening does not make the sound louder.
/// A fresh widener is the identity.
/// Thread contract: none; its owner serialises the calls.
class S3DSurround {
public:
    void setWidth(float width);
    void setCentreGain(float gain);
    /// Interleaved stereo, in place.
    void process(float* samples, int frames) const;

    static float fMax(float a, float b) { return a > b ? a : b; }

    float width() const { return width_; }
    float centreGain() const { return centreGain_; }
    float normaliser() const { return normaliser_; }
    float centreCoefficient() const { return centreCoefficient_; }
    float sideCoefficient() const { return sideCoefficient_; }

private:
    void recompute();

    float width_ = 0.0f;
    float centreGain_ = 1.0f;
    float sideFactor_ = 1.0f;
    float normaliser_ = 0.5f;
    float centreCoefficient_ = 0.5f;
    float sideCoefficient_ = 0.5f;
};

}  // namespace PlimoPlayer
