/*
 * Builds a text field with a title label inside it and keeps the layer's border colour in step
 * with focus. Set-up runs once per field, from `create` or `awakeFromNib`, and takes up a title
 * stored earlier. Gaining focus makes the partner field resign, so that its border returns to
 * normal before this one is highlighted.
 */
#include "foundation/controls/LeftViewTextField.h"

#include "foundation/controls/VerCenterTextFieldCell.h"
#include "platform/layer/Layer.h"

std::shared_ptr<LeftViewTextField> LeftViewTextField::create(const plat::Rect& frame) {
    std::shared_ptr<LeftViewTextField> field(new LeftViewTextField(frame));
    field->innerInit();
    return field;
}

void LeftViewTextField::innerInit() {
    selected_ = false;
    // A repeated set-up stops here, so a second label is never added; only the selected flag is
    // cleared.
    if (leftLabel_) return;
    setCell(std::make_shared<VerCenterTextFieldCell>());
    leftLabel_ = std::make_shared<plat::TextField>();
    leftLabel_->setStringValue(leftTitle_.value_or(kDefaultTitle));
    leftLabel_->setBordered(false);
    leftLabel_->setBezeled(false);
    leftLabel_->setEditable(false);
    leftLabel_->setSelectable(false);
    leftLabel_->setFont(font());
    leftLabel_->setDrawsBackground(false);
    leftLabel_->setTextColor(plat::Color::black());
    leftLabel_->sizeToFit();
    addSubview(leftLabel_);
    // The field is flipped: y counts down from its top.
    leftLabel_->setFrameOrigin({VerCenterTextFieldCell::kTitleMargin, verticalTextOffset(frame().height(), font())});
    leftLabel_->setEnabled(false);
}

void LeftViewTextField::setLeftTitle(std::string title) {
    leftTitle_ = std::move(title);
    // Before set-up there is no label yet. The stored title is enough, as `innerInit` reads it.
    if (!leftLabel_) return;
    leftLabel_->setStringValue(*leftTitle_);
    leftLabel_->setFont(font());
    leftLabel_->setTextColor(textColor());
}

void LeftViewTextField::setSelected(bool selected) {
    selected_ = selected;
    const auto& color = selected ? selectedBorderColor_ : normalBorderColor_;
    if (color && layer()) layer()->setBorderColor(*color);
}

bool LeftViewTextField::becomeFirstResponder() {
    const bool answer = TextField::becomeFirstResponder();
    // The partner's own `resignFirstResponder` resets its border when it is a `LeftViewTextField`.
    if (const auto other = needUnfocusResponder()) other->resignFirstResponder();
    setSelected(true);
    return answer;
}

bool LeftViewTextField::resignFirstResponder() {
    setSelected(false);
    return true;
}

std::shared_ptr<plat::View> LeftViewTextField::hitTest(const plat::Point& point) {
    auto hit = TextField::hitTest(point);
    // Answering with the field itself lets a click on the title act like a click on the input.
    if (hit && hit == leftLabel_) return shared_from_this();
    return hit;
}
