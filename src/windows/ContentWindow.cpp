/*
 * Lays out a window's title-bar buttons from left to right. windowDidInstall collects the buttons
 * of a titled window and measures the gap between them; later changes of margin, mask, rule or
 * frame end in updateLayout, which places them again. Without collected buttons, or in full
 * screen, the layout step does nothing.
 */
#include "windows/ContentWindow.h"

#include "foundation/LogHelper.h"
#include "platform/view/Animator.h"
#include "platform/view/ViewController.h"

#include <cmath>

namespace {

constexpr const char* kContentWindowLogModule = "ContentWindow";

}  // namespace

double ContentWindow::defaultTitleBarHeight() {
    // If the content is 572 high, the bar is 28. The plain titled style is used, so this window's
    // own full-size content does not affect the result.
    return 600 - contentRectForFrameRect({0, 0, 800, 600}, plat::kWindowStyleTitled).height();
}

void ContentWindow::windowDidInstall() {
    setMovableByWindowBackground(true);
    if (styleMask() & plat::kWindowStyleTitled) {
        systemButtons_ = {standardWindowButton(plat::WindowButton::Close),
                          standardWindowButton(plat::WindowButton::Miniaturize),
                          standardWindowButton(plat::WindowButton::Zoom)};
        // The gap must be read before setHasTitleBar below runs the first layout. With the gap
        // still 0, that layout would set the buttons edge to edge. A close button at x 7, 14 wide,
        // and the next at 27 give 6.
        const plat::Rect close = systemButtons_[0]->frame();
        standButtonsSpace_ =
            static_cast<std::int64_t>(systemButtons_[1]->frame().minX() - (close.minX() + close.width()));
    }
    PLIMO_LOG_DEBUG(kContentWindowLogModule, "self.view:%s",
                    contentViewController() ? contentViewController()->description().c_str() : "(null)");
    // The field is already false, but the call is needed to apply the transparent bar, hidden
    // title and full-size content.
    setHasTitleBar(false);
}

void ContentWindow::setHasTitleBar(bool on) {
    hasTitleBar_ = on;
    setTitlebarAppearsTransparent(!on);
    setTitleVisibility(on ? plat::TitleVisibility::Visible : plat::TitleVisibility::Hidden);
    setStyleMask(on ? styleMask() & ~plat::kWindowStyleFullSizeContentView
                    : styleMask() | plat::kWindowStyleFullSizeContentView);
    updateLayout();
}

void ContentWindow::setTitleHeight(std::int64_t height) {
    titleHeight_ = height;
    // The accessory adds only what the default bar lacks: a height of 50 over a bar of 28 gives
    // 22.
    const double accessoryHeight = std::floor(static_cast<double>(height) - defaultTitleBarHeight());
    addTitlebarAccessoryView(std::make_shared<plat::View>(plat::Rect{0, 0, 10, accessoryHeight}));
    updateLayout();
}

void ContentWindow::setTitleButtonLayout(TitleButtonLayout rule) {
    titleButtonLayout_ = rule;
    updateLayout();
}

void ContentWindow::setTrafficLightButtonsLeftMargin(double margin) {
    leftMargin_ = margin;
    updateLayout();
}

void ContentWindow::setTrafficLightButtonsTopMargin(double margin) {
    topMargin_ = margin;
    updateLayout();
}

void ContentWindow::setShowStandButtonsType(std::uint64_t mask) {
    showStandButtonsType_ = mask;
    updateLayout();
}

void ContentWindow::setFrame(const plat::Rect& frame) {
    Window::setFrame(frame);
    updateLayout();
}

void ContentWindow::orderFront() {
    Window::orderFront();
    updateLayout();
}

double ContentWindow::buttonY(const plat::View& button) const {
    const double height = button.superview() ? button.superview()->frame().height() : 0;
    const double buttonHeight = button.frame().height();
    // With a bar 40 high, a button 16 high and a margin of 8, y is 8 from the bottom, 4 for the
    // middle and 16 from the top. kAsPlaced keeps y only; updateLayout still sets x.
    switch (titleButtonLayout_) {
        case TitleButtonLayout::kMarginFromBottom: return topMargin_;
        case TitleButtonLayout::kMiddle: return height / 2 - buttonHeight / 2 - topMargin_;
        case TitleButtonLayout::kMarginFromTop: return height - buttonHeight - topMargin_;
        case TitleButtonLayout::kAsPlaced: break;
    }
    return button.frame().minY();
}

void ContentWindow::updateLayout() {
    if (systemButtons_.empty() || isFullScreen()) return;
    // The order must match systemButtons_: close, miniaturise, zoom.
    constexpr std::uint64_t kBits[] = {kShowCloseButton, kShowMiniaturizeButton, kShowZoomButton};
    double x = std::floor(leftMargin_);
    for (std::size_t i = 0; i < systemButtons_.size(); ++i) {
        const auto& button = systemButtons_[i];
        // Placement follows the mask rather than the button's hidden flag,
        // which an animated hide only sets at its end.
        const bool shown = (showStandButtonsType_ & kBits[i]) != 0;
        if (isVisible()) {
            plat::animator(button).setHidden(!shown);
        } else {
            button->setHidden(!shown);
        }
        // A hidden button takes no room. With margin 8, width 14 and gap 6, the buttons stand at
        // 8, 28 and 48; mask 10 drops the middle one and zoom moves to 28.
        if (!shown) continue;
        const plat::Size size = button->frame().size;
        button->setFrame({{x, buttonY(*button)}, size});
        x = std::floor(x + size.width + static_cast<double>(standButtonsSpace_));
    }
}
