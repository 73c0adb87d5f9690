#pragma once

#include "lyrics/draw/AnimationDelegate.h"

#include <cstdint>
#include <functional>

/// The desktop lyric window's word animations: the word being sung sways
/// under a twirl, a sung word fades out upwards. Whole-line layouts never
/// ask for them, so on screen the line is the wipe alone; they answer any
/// lyric view that lays out words.
///
/// Thread contract: main thread only.
class DesktopLyricAnimations final : public AnimationDelegate {
public:
    /// Uniform 32-bit numbers; tests give their own.
    using RandomSource = std::function<std::uint32_t()>;

    static constexpr const char* kFilterName = "dance";
    static constexpr const char* kFilterType = "CITwirlDistortion";
    static constexpr double kSwayDuration = 2.0;
    static constexpr double kSwayRepeats = 9999;

    DesktopLyricAnimations();
    explicit DesktopLyricAnimations(RandomSource random) : random_(std::move(random)) {}

    std::optional<AnimationData> playingWord(const LineWordInfo& line, std::size_t index, const plat::Rect& rect,
                                             const std::shared_ptr<plat::Layer>& layer) override;
    std::optional<AnimationData> wordDeActive(const LineWordInfo& line, std::size_t index, const plat::Rect& rect,
                                              const std::shared_ptr<plat::Layer>& layer) override;

private:
    /// One of 0.2, 0.3, … 0.7.
    double swayAngle();

    RandomSource random_;
};
