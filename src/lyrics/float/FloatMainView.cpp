/*
 * Passes menu requests on to a host it owns and paints its own background. The constructor
 * registers two menu names, but a menu is loaded only when it is first shown.
 */
#include "lyrics/float/FloatMainView.h"

#include "lyrics/float/FloatMenuHost.h"
#include "platform/graphics/GraphicsContext.h"

#include <numbers>

namespace {

constexpr double degrees(double angle) { return angle * std::numbers::pi / 180; }

}  // namespace

FloatMainView::FloatMainView(const plat::Rect& frame) : View(frame), host_(std::make_shared<FloatMenuHost>()) {
    host_->addFloatCreatorName("LyricSettingView");
    host_->addFloatCreatorName("LyricModeSelectView");
}

void FloatMainView::showFloatWindow(const std::string& name, const std::shared_ptr<plat::View>& attachView,
                                    const plat::Point& point) {
    // The host adds a menu to this superview only when it first loads it, so the bar should be in
    // its view tree by then.
    host_->showFloatWindow(name, superview(), attachView, point);
}

bool FloatMainView::isPopWindowShowing() const { return host_->isWindowShowing(); }

void FloatMainView::resetWindow() { host_->hideWindow(); }

void FloatMainView::draw(plat::GraphicsContext& context, const plat::Rect& /*dirtyRect*/) {
    const plat::Size size = frame().size;
    const double r = kCornerRadius;
    outline_.clear();
    // Runs from (0, r) round the corner to (r, 0); the later arc goes from (r, height) to (0,
    // height - r), and closing draws the left edge.
    outline_.arc({r, r}, r, degrees(180), degrees(270), false);
    outline_.lineTo({size.width, 0});
    outline_.lineTo({size.width, size.height});
    outline_.lineTo({r, size.height});
    outline_.arc({r, size.height - r}, r, degrees(90), degrees(180), false);
    outline_.close();
    context.setFillColor(plat::Color::black().withAlpha(kFillAlpha));
    context.fill(outline_);
}
