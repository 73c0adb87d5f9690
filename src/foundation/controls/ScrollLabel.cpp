#include "foundation/controls/ScrollLabel.h"

#include "platform/controls/TextField.h"

ScrollLabel::ScrollLabel(const plat::Rect& frame)
    : plat::View(frame), textField_(std::make_shared<plat::TextField>(bounds())) {
    textField_->setEditable(false);
    textField_->setBezeled(false);
    textField_->setBordered(false);
    textField_->setDrawsBackground(false);
}

std::string ScrollLabel::text() const { return textField_->stringValue(); }

void ScrollLabel::setText(const std::string& text) { textField_->setStringValue(text); }
