/*
 * Builds the two per-word animations a lyric view can ask its delegate for. Each call makes new
 * animation objects sized from the word's rectangle. The sway draws two angles from random_, the
 * only state kept between calls, while the fade follows from the geometry alone.
 */
#include "lyrics/desktop/DesktopLyricAnimations.h"

#include "platform/layer/Animation.h"
#include "platform/layer/Filter.h"
#include "platform/layer/Layer.h"

#include <memory>
#include <random>
#include <vector>

namespace {

// The twirl's centre sits two heights above the word, so the word swings
// along a wide arc rather than spinning.
constexpr double kCentreHeights = 2.0;
constexpr double kRadiusHeights = 2.0;

}  // namespace

// The engine sits behind a shared pointer so that copies of random_ carry on one sequence instead
// of repeating it.
DesktopLyricAnimations::DesktopLyricAnimations()
    : random_(
          [engine = std::make_shared<std::mt19937>(std::random_device{}())] { return std::uint32_t((*engine)()); }) {}

double DesktopLyricAnimations::swayAngle() { return static_cast<float>(random_() % 6) / 10.0f + 0.2f; }

std::optional<AnimationData> DesktopLyricAnimations::playingWord(const LineWordInfo& /*line*/, std::size_t /*index*/,
                                                                 const plat::Rect& rect,
                                                                 const std::shared_ptr<plat::Layer>& /*layer*/) {
    plat::Filter twirl{kFilterType, kFilterName, {}};
    twirl.parameters["inputCenter"] = plat::Point{rect.width() * 0.5, rect.height() * kCentreHeights};
    twirl.parameters["inputRadius"] = rect.height() * kRadiusHeights;
    const double back = swayAngle();
    const double forth = swayAngle();
    auto sway = std::make_shared<plat::KeyframeAnimation>(std::string("filters.") + kFilterName + ".inputAngle");
    // Played backwards after each pass, the values run 0, -back, 0, forth, 0, -back, 0, so the
    // angle does not jump where a repeat begins.
    sway->setValues({0.0, -back, 0.0, forth});
    sway->setAutoreverses(true);
    sway->setDuration(kSwayDuration);
    sway->setRepeatCount(kSwayRepeats);
    AnimationData data{sway, {}};
    // The key path above finds the filter by its name, so the filter has to travel with the
    // animation.
    data.nameFilters.filters = std::vector{twirl};
    return data;
}

std::optional<AnimationData> DesktopLyricAnimations::wordDeActive(const LineWordInfo& /*line*/, std::size_t /*index*/,
                                                                  const plat::Rect& rect,
                                                                  const std::shared_ptr<plat::Layer>& layer) {
    // Without a layer the word is taken to start at zero. The start is the layer's corner plus
    // half the word's size: a 40 by 20 word at (100, 10) moves from (120, 20) to (120, 40).
    const plat::Point origin = layer ? layer->frame().origin : plat::Point{};
    const plat::Point from{origin.x + rect.width() * 0.5, origin.y + rect.height() * 0.5};
    auto fade = std::make_shared<plat::BasicAnimation>("opacity");
    fade->setFromValue(1.0);
    fade->setToValue(0.0);
    auto rise = std::make_shared<plat::BasicAnimation>("position");
    rise->setFromValue(from);
    rise->setToValue(plat::Point{from.x, from.y + rect.height()});
    auto group = std::make_shared<plat::AnimationGroup>();
    group->setAnimations({fade, rise});
    return AnimationData{group, {}};
}
