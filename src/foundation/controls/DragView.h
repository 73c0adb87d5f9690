#pragma once

#include "foundation/controls/DragWindowImpl.h"
#include "platform/view/View.h"

/// A view whose background drags its window, from the first click on an
/// inactive window on. Subclasses that handle presses themselves call these
/// handlers to keep the drag.
///
/// Thread contract: main thread only.
class DragView : public plat::View {
public:
    /// The default frame is the path of views made from an interface file.
    explicit DragView(const plat::Rect& frame = {}) : View(frame) {}

    const DragWindowImpl& impl() const { return impl_; }

    void mouseDown(const plat::Event& event) override { impl_.mouseDown(event, window().get()); }
    void mouseUp(const plat::Event& event) override { impl_.mouseUp(event, window().get()); }
    void mouseDragged(const plat::Event& event) override { impl_.mouseDragged(event, window().get()); }
    bool acceptsFirstMouse(const plat::Event& /*event*/) const override { return true; }
    std::string className() const override { return "DragView"; }

private:
    DragWindowImpl impl_;
};
