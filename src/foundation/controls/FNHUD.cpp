/*
 * Shows one message panel at a time over a host view, with a picture, a spinner or text alone. The
 * public show calls differ only in the arguments they pass to createUI, which fades out the
 * earlier panels, sizes and fills a new one, and fades it in. What gets added to the host, either
 * the panel or a mask around it, is kept in one static list; hide works from that list, and an
 * entry leaves it when its fade-out ends. Timed panels also start a one-shot timer that fades them
 * out.
 */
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

// Holds the outermost view of each panel, which is the mask when there is one. The list owns its
// entries, so a panel stays alive until forget erases it.
std::vector<std::shared_ptr<plat::View>>& shown() {
    static std::vector<std::shared_ptr<plat::View>> containers;
    return containers;
}

// May run twice for one container, when hide is called again during a fade; the second erase then
// finds nothing.
void forget(const std::shared_ptr<plat::View>& container) {
    container->removeFromSuperview();
    std::erase(shown(), container);
}

/// Fades `container` out, then takes it away.
void fadeOutAndRemove(const std::shared_ptr<plat::View>& container) {
    // The completion handler holds its own shared pointer, so the container outlives the fade even
    // if nothing else refers to it.
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext&) { plat::animator(container).setAlphaValue(0); },
        [container] { forget(container); });
}

// Uses the label's own font and wraps within kMessageBox, so the panel and its label are sized
// from the same measurement.
plat::Size measured(const std::string& message) {
    plat::TextAttributes attributes;
    attributes.font = FNHUD::messageFont();
    return plat::AttributedString(message, attributes)
        .boundingRect(FNHUD::kMessageBox, plat::kUsesLineFragmentOrigin | plat::kUsesFontLeading)
        .size;
}

/// The message, centred across a panel of frame `panel`, below the room of
/// its picture when it has one.
std::shared_ptr<plat::TextField> messageLabel(const std::string& message, const plat::Rect& panel, bool hasImage) {
    const plat::Size text = measured(message);
    // Ten extra points keep the text off the label's edges, up to the box width: text 100 wide
    // gets a label of 110 if the box allows it.
    const double labelWidth = std::min(FNHUD::kMessageBox.width, text.width + 10);
    // For a panel sized by calcRectWithMessage this comes out as kMargin. With a margin of 10,
    // picture room of 40 and text 20 high, the panel is 80 high and y is 80 - (20 + 10 + 40) = 10.
    const double labelY = panel.height() - (text.height + FNHUD::kMargin + (hasImage ? FNHUD::kImageHeight : 0));
    auto label = std::make_shared<plat::TextField>(
        plat::Rect{(panel.width() - labelWidth) * 0.5, labelY, labelWidth, text.height});
    label->setStringValue(message);
    label->setFont(FNHUD::messageFont());
    label->setTextColor(plat::Color::white());
    label->setEditable(false);
    label->setBordered(false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setWraps(true);
    label->setAlignment(plat::TextAlignment::center);
    return label;
}

std::shared_ptr<plat::ImageView> pictureView(const plat::Rect& frame, const std::shared_ptr<plat::Image>& image) {
    auto imageView = std::make_shared<plat::ImageView>(frame);
    // Stretches the picture to fill the frame, without keeping its proportions.
    imageView->setImageScaling(plat::ImageScaling::AxesIndependently);
    imageView->setImage(image);
    return imageView;
}

std::shared_ptr<plat::ProgressIndicator> whiteSpinner(const plat::Rect& frame) {
    auto spinner = std::make_shared<plat::ProgressIndicator>(frame);
    spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
    spinner->setIndeterminate(true);
    spinner->setControlSize(plat::ControlSize::Regular);
    spinner->setWantsLayer(true);
    // The standard spinner is dark; on the panel it is drawn white.
    spinner->layer()->setFilters({{plat::kColorControlsFilter, "whiten", {{plat::kInputBrightness, 1.0}}}});
    spinner->startAnimation();
    return spinner;
}

/// Fades `panel` in over `view`, inside a view that takes the clicks when
/// `withMask`; what was added to `view`.
std::shared_ptr<plat::View> fadeIn(const std::shared_ptr<FNHUD>& panel, plat::View& view, bool withMask) {
    std::shared_ptr<plat::View> container = panel;
    if (withMask) {
        // The mask covers the whole host and resizes with it. It becomes the container, so fading
        // or removing it takes the panel along.
        container = std::make_shared<HUDNoMouseView>(view.bounds());
        container->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
        container->addSubview(panel);
    }
    // Made transparent before it joins the host, so it does not flash at full strength before the
    // fade.
    container->setAlphaValue(0);
    view.addSubview(container);
    plat::animator(container).setAlphaValue(1);
    shown().push_back(container);
    return container;
}

void fadeOutLater(const std::shared_ptr<plat::View>& container) {
    // The weak pointer lets the timer outlast its panel: if hide has already removed it, lock
    // gives null and nothing happens.
    zq_scheduledTimerWithTimeInterval(FNHUD::kAutoHideSeconds, false, [weak = std::weak_ptr(container)] {
        const auto panel = weak.lock();
        // `hide` may have faded it out already; it is left alone then.
        if (!panel || panel->alphaValue() == 0) return;
        fadeOutAndRemove(panel);
    });
}

}  // namespace

const std::vector<std::shared_ptr<plat::View>>& FNHUD::shownPanels() { return shown(); }

// Centres the panel in its parent. With a margin of 10, a minimum text width of 80, picture room
// of 40 and text of 120 by 20, a 300 by 200 parent gives a 140 by 80 panel at (80, 60).
plat::Rect FNHUD::calcRectWithMessage(const std::string& message, bool hasImage, const plat::Size& parentSize) {
    const plat::Size text = measured(message);
    const double width = 2 * kMargin + std::max(kMinimumTextWidth, text.width);
    const double height = 2 * kMargin + text.height + (hasImage ? kImageHeight : 0);
    return {(parentSize.width - width) * 0.5, (parentSize.height - height) * 0.5, width, height};
}

// No timer is set here: the panel and its mask stay until hide or the next panel.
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
    // Must run before fadeIn registers the new container, or the new panel would be faded out too.
    // A call without a message or view has returned by now and leaves the current panel alone.
    hide();
    // The spinner needs the picture's room too. If a timed panel's picture is null, no room is
    // kept and it shows text alone.
    const bool hasImage = image || !autoHide;
    const plat::Rect rect = calcRectWithMessage(*message, hasImage, view->bounds().size);
    auto panel = std::shared_ptr<FNHUD>(new FNHUD(rect));
    panel->setAutoresizingMask(plat::kViewMinXMargin | plat::kViewMaxXMargin | plat::kViewMinYMargin |
                               plat::kViewMaxYMargin);
    panel->addSubview(messageLabel(*message, rect, hasImage));

    // Puts the square kMargin below the panel's top edge and centres it across; the picture and
    // the spinner share this place.
    const plat::Rect top{(rect.width() - kImageSide) * 0.5, rect.height() - kMargin - kImageSide, kImageSide,
                         kImageSide};
    if (image) {
        panel->addSubview(pictureView(top, image));
    } else if (!autoHide) {
        panel->addSubview(whiteSpinner(top));
    }

    const auto container = fadeIn(panel, *view, withMask);
    if (!autoHide) return;
    fadeOutLater(container);
}

void FNHUD::draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) {
    context.setFillColor(panelColor());
    context.fill(plat::Path::roundedRect(dirtyRect, kCornerRadius, kCornerRadius));
}
