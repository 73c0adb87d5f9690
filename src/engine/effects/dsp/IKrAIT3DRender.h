#pragma once

#include <cstdint>
#include <memory>

namespace PlimoPlayer {

/// Renders a stereo block as two virtual loudspeakers heard over
/// headphones. Blocks are interleaved stereo 16-bit frames.
class IKrAIT3DRender {
public:
    /// Only 44100 Hz and a power-of-two block the responses fit in; false
    /// otherwise, and then the renderer stays as it was.
    virtual bool Init(int sampleRate, int blockSize) = 0;
    /// Elevation and azimuth in degrees (positive to the right) and
    /// distance of the left channel's source, then of the right channel's.
    virtual void SetSourcePositions(float elevationLeft, float azimuthLeft, float distanceLeft, float elevationRight,
                                    float azimuthRight, float distanceRight) = 0;
    /// One block of blockSize frames; `in` and `out` may be the same
    /// buffer. False until `Init` has succeeded.
    virtual bool Process(const int16_t* in, int16_t* out) = 0;
    /// Destroys the renderer.
    virtual void Release() = 0;

    struct Releaser {
        void operator()(IKrAIT3DRender* render) const { render->Release(); }
    };

protected:
    virtual ~IKrAIT3DRender() = default;
};

using KrAIT3DRenderHandle = std::unique_ptr<IKrAIT3DRender, IKrAIT3DRender::Releaser>;

/// A new renderer, not ready until `Init`; null when it cannot be allocated.
KrAIT3DRenderHandle makeKrAIT3DRender();

}  // namespace PlimoPlayer
