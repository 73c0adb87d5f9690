#pragma once

#include "platform/view/View.h"

#include <memory>
#include <string>

namespace plat {
class TextField;
}

/// A one-line label for song and singer names; its text lives in an inner
/// text field. The marquee scrolling of a text wider than the label is
/// still to come.
///
/// Thread contract: main thread only.
class ScrollLabel : public plat::View {
public:
    explicit ScrollLabel(const plat::Rect& frame = {});

    std::string text() const;
    void setText(const std::string& text);
    const std::shared_ptr<plat::TextField>& textField() const { return textField_; }

private:
    std::shared_ptr<plat::TextField> textField_;
};
