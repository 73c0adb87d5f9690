#pragma once

#include "foundation/controls/DragWindowImpl.h"
#include "platform/view/VisualEffectView.h"

/// A blurred background (medium light, always active) that drags its window
/// like `DragView`.
///
/// Thread contract: main thread only.
class DragEffectView : public plat::VisualEffectView {
public:
    /// The default frame is the path of views made from an interface file.
    explicit DragEffectView(const plat::Rect& frame = {}) : VisualEffectView(frame) {
        setMaterial(Material::MediumLight);
        setState(State::Active);
    }

    const DragWindowImpl& impl() const { return impl_; }

    void mouseDown(const plat::Event& event) override { impl_.mouseDown(event, window().get()); }
    void mouseUp(const plat::Event& event) override { impl_.mouseUp(event, window().get()); }
    void mouseDragged(const plat::Event& event) override { impl_.mouseDragged(event, window().get()); }
    bool acceptsFirstMouse(const plat::Event& /*event*/) const override { return true; }
    std::string className() const override { return "DragEffectView"; }

private:
    DragWindowImpl impl_;
};
