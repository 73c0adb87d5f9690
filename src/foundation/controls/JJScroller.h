#pragma once

#include "platform/controls/Scroller.h"

#include <memory>

namespace plat {
class RunLoopTimer;
}

/// An overlay scroller with a thin rounded knob and no track. Its alpha is
/// its visibility: it shows while the pointer is over it or the value
/// changes, and fades out 1.5 s after the last change or when the pointer
/// leaves.
///
/// Thread contract: main thread only.
class JJScroller : public plat::Scroller {
public:
    static constexpr double kWidth = 15.0;

    /// From code: comes with its tracking area.
    static std::shared_ptr<JJScroller> create(const plat::Rect& frame);
    /// The path of scrollers made from an interface file: the tracking area
    /// follows at `awakeFromNib`.
    JJScroller() = default;
    ~JJScroller() override;

    plat::ScrollerStyle preferredScrollerStyle() const override { return plat::ScrollerStyle::Overlay; }
    double scrollerWidth(plat::ControlSize /*size*/, plat::ScrollerStyle /*style*/) const override { return kWidth; }
    bool isCompatibleWithOverlayScrollers() const override { return false; }

    /// The scroll position changed: show, then fade out 1.5 s later.
    void setValue(double value) override;
    void fadeOut();

    void awakeFromNib() override { commonInitializer(); }
    void mouseEntered(const plat::Event& event) override;
    void mouseMoved(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;

    std::string className() const override { return "JJScroller"; }
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;
    void drawKnob(plat::GraphicsContext& context) override;

private:
    explicit JJScroller(const plat::Rect& frame) : Scroller(frame) {}
    void commonInitializer();
    void cancelFadeOut();

    std::shared_ptr<plat::RunLoopTimer> pendingFadeOut_;
};
