#pragma once

#include "platform/view/View.h"

#include <memory>

/// The swipe arrow's view: drawn over the page, it never takes a mouse
/// event, so clicks over it reach the page.
///
/// Thread contract: main thread only.
class TransparentNavigateView : public plat::View {
public:
    using View::View;

    std::shared_ptr<plat::View> hitTest(const plat::Point& /*point*/) override { return nullptr; }
    // Spelt as interface files name the class.
    std::string className() const override { return "TransparentNavagateView"; }
};
