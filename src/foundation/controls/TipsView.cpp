/*
 * Builds the text field and the corner layer in `create`, then has each look setter keep its value
 * for the getter and pass it on to one of the two. Text and font also go through `reCenter`, since
 * both change the field's size.
 */
#include "foundation/controls/TipsView.h"

#include "platform/controls/TextField.h"
#include "platform/layer/Layer.h"

std::shared_ptr<TipsView> TipsView::create(const plat::Rect& frame) {
    // The setters use both parts without null tests, which holds because the private constructor
    // leaves `create` as the way in.
    std::shared_ptr<TipsView> tip(new TipsView(frame));
    tip->setWantsLayer(true);
    tip->layer()->setMasksToBounds(true);
    tip->textField_ = std::make_shared<plat::TextField>();
    tip->textField_->setDrawsBackground(false);
    tip->textField_->setBezeled(false);
    tip->textField_->setBordered(false);
    tip->textField_->setEditable(false);
    tip->cornerLayer_ = std::make_shared<plat::Layer>();
    tip->cornerLayer_->setFrame(tip->bounds());
    tip->layer()->addSublayer(tip->cornerLayer_);
    tip->addSubview(tip->textField_);
    return tip;
}

void TipsView::setText(std::string text) {
    text_ = std::move(text);
    textField_->setStringValue(text_);
    reCenter();
}

void TipsView::setTextFont(plat::Font font) {
    textFont_ = font;
    textField_->setFont(std::move(font));
    reCenter();
}

void TipsView::setTextColor(plat::Color color) {
    textColor_ = color;
    textField_->setTextColor(color);
}

void TipsView::setBackgroundColor(plat::Color color) {
    backgroundColor_ = color;
    cornerLayer_->setBackgroundColor(color);
}

void TipsView::setCorner(double radius) {
    corner_ = radius;
    cornerLayer_->setCornerRadius(radius);
}

void TipsView::reCenter() {
    // The fit must come first, as the origin depends on the new size: a 120 × 20 field in a 200 ×
    // 40 tip lands at (40, 10).
    textField_->sizeToFit();
    const plat::Size field = textField_->frame().size;
    const plat::Size tip = frame().size;
    textField_->setFrameOrigin({(tip.width - field.width) * 0.5, (tip.height - field.height) * 0.5});
}
