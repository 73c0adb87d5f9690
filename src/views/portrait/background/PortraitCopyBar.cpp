/*
 * Builds the bar's still copy and places it in the main form's main view. `show` finds that host,
 * swaps in a new view and gives its layer the image that `draw` renders off screen; `remove` takes
 * the view out and forgets it. Only `view_` carries state from one call to the next.
 */
#include "views/portrait/background/PortraitCopyBar.h"

#include "platform/graphics/Image.h"
#include "platform/layer/Filter.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/view/View.h"
#include "player/controls/PlayerShell.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double kShade = 0.5;
constexpr double kBlurRadius = 4;

}  // namespace

void PortraitCopyBar::show(std::int64_t height, const plat::View& background,
                           const std::shared_ptr<plat::Image>& picture) {
    const plat::Rect frame = background.frame();
    const auto mainForm = windows_.getViewController(PlayerShell::kMainForm);
    const auto host = mainForm ? mainForm->mainView() : nullptr;
    // Leaving before the removal below means a copy already up stays when there is no main view to
    // hold a new one.
    if (!host) return;
    if (view_) view_->removeFromSuperview();
    // `height` is the bar's far edge in the host's coordinates, so the background's offset comes
    // off: 80 with minY 10 gives a view 70 high that ends at 80.
    const double barHeight = static_cast<double>(height) - frame.minY();
    view_ = std::make_shared<plat::View>(plat::Rect{frame.minX(), frame.minY(), frame.width(), barHeight});
    view_->setWantsLayer(true);
    host->addSubview(view_);
    view_->layer()->setContents(draw(static_cast<std::int64_t>(barHeight), background, picture));
    // The blur record changes no pixels here; the bar's look is the
    // darkened picture. It keeps no frame, as the bar always had it.
    auto blur = std::make_shared<plat::Layer>();
    blur->setMasksToBounds(true);
    blur->setBackgroundFilters({plat::Filter{"CIGaussianBlur", "", {{"inputRadius", plat::LayerValue(kBlurRadius)}}}});
    view_->layer()->addSublayer(blur);
}

void PortraitCopyBar::remove() {
    if (!view_) return;
    view_->removeFromSuperview();
    view_ = nullptr;
}

std::shared_ptr<plat::Image> PortraitCopyBar::draw(std::int64_t height, const plat::View& background,
                                                   const std::shared_ptr<plat::Image>& picture) {
    // There is no image for a bar without height, as when the `height` given to `show` does not
    // exceed minY; the view then goes up with empty contents.
    if (!background.layer() || height <= 0) return nullptr;
    const plat::Rect bounds = background.layer()->bounds();
    const auto shown = picture ? picture : background.layer()->contents();
    // A still picture: nothing fades in.
    plat::Transaction::begin();
    plat::Transaction::setDisableActions(true);
    auto still = std::make_shared<plat::Layer>();
    still->setFrame(bounds);
    still->setContentsGravity("resizeAspectFill");
    still->setOpaque(true);
    still->setShouldRasterize(true);
    still->setContents(shown);
    auto shade = std::make_shared<plat::Layer>();
    shade->setFrame({{0, 0}, bounds.size});
    shade->setBackgroundColor(plat::Color::black().withAlpha(kShade));
    still->addSublayer(shade);
    plat::Transaction::commit();
    plat::Image whole = plat::renderLayer(*still, 1);
    // The lowest `height` points, at one pixel a point.
    const int rows = std::min<int>(static_cast<int>(height), whole.pixelHeight());
    auto bar = std::make_shared<plat::Image>(plat::Size{bounds.width(), static_cast<double>(height)}, 1.0);
    // Row lengths may differ between the two images; the shorter one keeps each copy inside both
    // buffers.
    const int bytes = std::min(bar->stride(), whole.stride());
    // Rows run top first, so the lowest ones come last: with 600 rows and a bar of 70, row 0 is
    // taken from row 530 and row 69 from row 599.
    for (int row = 0; row < rows; ++row) {
        std::memcpy(bar->data() + row * bar->stride(),
                    whole.data() + (whole.pixelHeight() - rows + row) * whole.stride(),
                    static_cast<std::size_t>(bytes));
    }
    bar->markDirty();
    return bar;
}
