#include "foundation/controls/FNHUD.h"

#include "foundation/controls/HUDNoMouseView.h"
#include "foundation/dispatch/BlockTimer.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/layer/ColorControls.h"
#include "platform/layer/Layer.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"

#include <algorithm>

namespace {

std::vector<std::shared_ptr<plat::View>>& shown() {
    static std::vector<std::shared_ptr<plat::View>> containers;
    return containers;
}

void forget(const std::shared_ptr<plat::View>& container) {
    container->removeFromSuperview();
    std::erase(shown(), container);
}

/// Fades `container` out, then takes it away.
void fadeOutAndRemove(const std::shared_ptr<plat::View>& container) {
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext&) { plat::animator(container).setAlphaValue(0); },
        [container] { forget(container); });
}

plat::Size measured(const std::string& message) {
    plat::TextAttributes attributes;
    attributes.font = FNHUD::messageFont();
    return plat::AttributedString(message, attributes)
        .boundingRect(FNHUD::kMessageBox, plat::kUsesLineFragmentOrigin | plat::kUsesFontLeading)
        .size;
}

}  // namespace

const std::vector<std::shared_ptr<plat::View>>& FNHUD::shownPanels() { return shown(); }

plat::Rect FNHUD::calcRectWithMessage(const std::string& message, bool hasImage, const plat::Size& parentSize) {
    const plat::Size text = measured(message);
    const double width = 2 * kMargin + std::max(kMinimumTextWidth, text.width);
    const double height = 2 * kMargin + text.height + (hasImage ? kImageHeight : 0);
    return {(parentSize.width - width) * 0.5, (parentSize.height - height) * 0.5, width, height};
}

void FNHUD::showLoading(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view) {
    createUI(message, nullptr, view, true, false);
}

void FNHUD::showMessage(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view) {
    createUI(message, nullptr, view, false, true);
}

void FNHUD::showSuccess(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view) {
    createUI(message, plat::Image::named(kSuccessImage), view, false, true);
}

void FNHUD::showError(const std::optional<std::string>& message, const std::shared_ptr<plat::View>& view) {
    createUI(message, plat::Image::named(kFailImage), view, false, true);
}

void FNHUD::hide() {
    // A copy: each container leaves the list when its fade ends.
    const auto containers = shown();
    for (const auto& container : containers) fadeOutAndRemove(container);
}

void FNHUD::createUI(const std::optional<std::string>& message, const std::shared_ptr<plat::Image>& image,
                     const std::shared_ptr<plat::View>& view, bool withMask, bool autoHide) {
    if (!message || !view) return;
    hide();
    const bool hasImage = image || !autoHide;
    const plat::Rect rect = calcRectWithMessage(*message, hasImage, view->bounds().size);
    auto panel = std::shared_ptr<FNHUD>(new FNHUD(rect));
    panel->setAutoresizingMask(plat::kViewMinXMargin | plat::kViewMaxXMargin | plat::kViewMinYMargin |
                               plat::kViewMaxYMargin);

    const plat::Size text = measured(*message);
    const double labelWidth = std::min(kMessageBox.width, text.width + 10);
    const double labelY = rect.height() - (text.height + kMargin + (hasImage ? kImageHeight : 0));
    auto label = std::make_shared<plat::TextField>(
        plat::Rect{(rect.width() - labelWidth) * 0.5, labelY, labelWidth, text.height});
    label->setStringValue(*message);
    label->setFont(messageFont());
    label->setTextColor(plat::Color::white());
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setWraps(true);
    label->setAlignment(plat::TextAlignment::center);
    panel->addSubview(label);

    const plat::Rect top{(rect.width() - kImageSide) * 0.5, rect.height() - kMargin - kImageSide, kImageSide,
                         kImageSide};
    if (image) {
        auto imageView = std::make_shared<plat::ImageView>(top);
        imageView->setImageScaling(plat::ImageScaling::AxesIndependently);
        imageView->setImage(image);
        panel->addSubview(imageView);
    } else if (!autoHide) {
        auto spinner = std::make_shared<plat::ProgressIndicator>(top);
        spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
        spinner->setIndeterminate(true);
        spinner->setControlSize(plat::ControlSize::Regular);
        spinner->setWantsLayer(true);
        // The standard spinner is dark; on the panel it is drawn white.
        spinner->layer()->setFilters({{plat::kColorControlsFilter, "whiten", {{plat::kInputBrightness, 1.0}}}});
        spinner->startAnimation();
        panel->addSubview(spinner);
    }

    std::shared_ptr<plat::View> container = panel;
    if (withMask) {
        container = std::make_shared<HUDNoMouseView>(view->bounds());
        container->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
        container->addSubview(panel);
    }
    container->setAlphaValue(0);
    view->addSubview(container);
    plat::animator(container).setAlphaValue(1);
    shown().push_back(container);

    if (!autoHide) return;
    zq_scheduledTimerWithTimeInterval(kAutoHideSeconds, false, [weak = std::weak_ptr(container)] {
        const auto panel = weak.lock();
        // `hide` may have faded it out already; it is left alone then.
        if (!panel || panel->alphaValue() == 0) return;
        fadeOutAndRemove(panel);
    });
}

void FNHUD::draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) {
    context.setFillColor(panelColor());
    context.fill(plat::Path::roundedRect(dirtyRect, kCornerRadius, kCornerRadius));
}
