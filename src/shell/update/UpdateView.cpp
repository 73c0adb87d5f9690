/*
 * Builds the white backing view and keeps its hairline as wide as the view.
 */
#include "shell/update/UpdateView.h"

#include "platform/layer/Layer.h"

std::shared_ptr<UpdateView> UpdateView::create(const plat::Rect& frame) {
    std::shared_ptr<UpdateView> view(new UpdateView(frame));
    view->updateViewInnerInit();
    return view;
}

void UpdateView::updateViewInnerInit() {
    setWantsLayer(true);
    layer()->setBackgroundColor(plat::Color::white());
    // At 49.5 with height 0.5, the line ends exactly at 50.
    line_ = std::make_shared<plat::View>(plat::Rect{0, kLineY, bounds().width(), kLineHeight});
    line_->setWantsLayer(true);
    line_->layer()->setBackgroundColor(plat::Color::grey(235.0 / 255.0, 1));
    addSubview(line_);
}

// Needs line_, so it may run only after updateViewInnerInit().
void UpdateView::layout() { line_->setFrame({0, kLineY, bounds().width(), kLineHeight}); }
