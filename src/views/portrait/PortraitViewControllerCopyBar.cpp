// The copy bar: while the page slides, a still picture of its bar stands in
// the main view where the bar will be, so the bar's band does not slide.

#include "views/portrait/PortraitViewController.h"

#include "platform/graphics/Image.h"
#include "platform/layer/Filter.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "player/controls/PlayerShell.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr double kShade = 0.5;
constexpr double kBlurRadius = 4;

}  // namespace

void PortraitViewController::_innerShowCopyBar(std::int64_t height) {
    if (!imageView_) return;
    const plat::Rect frame = imageView_->frame();
    const auto mainForm = WindowManager::shared().getViewController(PlayerShell::kMainForm);
    const auto host = mainForm ? mainForm->mainView() : nullptr;
    if (!host) return;
    if (barView_) barView_->removeFromSuperview();
    const double barHeight = static_cast<double>(height) - frame.minY();
    barView_ = std::make_shared<plat::View>(plat::Rect{frame.minX(), frame.minY(), frame.width(), barHeight});
    barView_->setWantsLayer(true);
    host->addSubview(barView_);
    barView_->layer()->setContents(_innerDrawTempEffectBar(static_cast<std::int64_t>(barHeight)));
    // The blur record changes no pixels here; the bar's look is the
    // darkened picture. It keeps no frame, as the bar always had it.
    auto blur = std::make_shared<plat::Layer>();
    blur->setMasksToBounds(true);
    blur->setBackgroundFilters({plat::Filter{"CIGaussianBlur", "", {{"inputRadius", plat::LayerValue(kBlurRadius)}}}});
    barView_->layer()->addSublayer(blur);
}

std::shared_ptr<plat::Image> PortraitViewController::_innerDrawTempEffectBar(std::int64_t height) const {
    if (!imageView_ || !imageView_->layer() || height <= 0) return nullptr;
    const plat::Rect bounds = imageView_->layer()->bounds();
    const auto picture = currentImage_ ? currentImage_ : imageView_->layer()->contents();
    // A still picture: nothing fades in.
    plat::Transaction::begin();
    plat::Transaction::setDisableActions(true);
    auto background = std::make_shared<plat::Layer>();
    background->setFrame(bounds);
    background->setContentsGravity("resizeAspectFill");
    background->setOpaque(true);
    background->setShouldRasterize(true);
    background->setContents(picture);
    auto shade = std::make_shared<plat::Layer>();
    shade->setFrame({{0, 0}, bounds.size});
    shade->setBackgroundColor(plat::Color::black().withAlpha(kShade));
    background->addSublayer(shade);
    plat::Transaction::commit();
    plat::Image whole = plat::renderLayer(*background, 1);
    // The lowest `height` points, at one pixel a point.
    const int rows = std::min<int>(static_cast<int>(height), whole.pixelHeight());
    auto bar = std::make_shared<plat::Image>(plat::Size{bounds.width(), static_cast<double>(height)}, 1.0);
    const int bytes = std::min(bar->stride(), whole.stride());
    for (int row = 0; row < rows; ++row) {
        std::memcpy(bar->data() + row * bar->stride(),
                    whole.data() + (whole.pixelHeight() - rows + row) * whole.stride(),
                    static_cast<std::size_t>(bytes));
    }
    bar->markDirty();
    return bar;
}
