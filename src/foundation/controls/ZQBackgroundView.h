#pragma once

#include "platform/view/View.h"

/// A dark translucent background with rounded corners.
///
/// Thread contract: main thread only.
class ZQBackgroundView : public plat::View {
public:
    using View::View;

    std::string className() const override { return "ZQBackgroundView"; }
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;
};
