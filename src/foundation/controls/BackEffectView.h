#pragma once

#include "platform/view/VisualEffectView.h"

#include <memory>

/// A blurred background that lets every click through: neither it nor its
/// subviews ever take a mouse event, which goes to the views behind.
///
/// Thread contract: main thread only.
class BackEffectView : public plat::VisualEffectView {
public:
    using VisualEffectView::VisualEffectView;

    std::shared_ptr<plat::View> hitTest(const plat::Point& /*point*/) override { return nullptr; }
    std::string className() const override { return "BackEffectView"; }
};
