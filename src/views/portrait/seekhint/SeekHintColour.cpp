#include "views/portrait/seekhint/SeekHintColour.h"

#include <utility>

plat::Subscription followPortraitFontColor(const std::shared_ptr<PortraitFontColor>& colour,
                                           std::function<void(const plat::Color&)> apply) {
    if (!colour) return {};
    if (const auto now = colour->get()) apply(*now);
    auto observation = std::make_shared<plat::Subscription>(
        colour->observe(PortraitFontColor::kNew, [apply = std::move(apply)](const std::optional<plat::Color>& next) {
            if (next) apply(*next);
        }));
    // The colour stays alive as long as someone follows it, so the page
    // may go first.
    return plat::Subscription([colour, observation] { observation->cancel(); });
}
