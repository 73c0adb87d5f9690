#include "views/portrait/SeekHintColour.h"

#include "views/portrait/PortraitViewController.h"

#include <memory>
#include <optional>

plat::Subscription followPortraitFontColor(std::function<void(const plat::Color&)> apply) {
    const auto page = PortraitViewController::registered();
    if (!page) return {};
    const auto property = page->fontColorProperty();
    if (const auto colour = property->get()) apply(*colour);
    auto observation = std::make_shared<plat::Subscription>(property->observe(
        PortraitViewController::FontColorProperty::kNew, [apply](const std::optional<plat::Color>& colour) {
            if (colour) apply(*colour);
        }));
    // The property stays alive as long as someone follows it, so the page
    // may go first.
    return plat::Subscription([property, observation] { observation->cancel(); });
}
