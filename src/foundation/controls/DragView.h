#pragma once

#include "platform/view/Event.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

#include <memory>

/// A view whose background drags its window: a left press hands the drag
/// to the window, which follows the pointer until the release. The first
/// click on an inactive window already drags it.
///
/// Thread contract: main thread only.
class DragView : public plat::View {
public:
    using View::View;

    void mouseDown(const plat::Event& event) override {
        if (event.type != plat::EventType::LeftMouseDown) return;
        if (const auto w = window()) w->performWindowDrag(event);
    }
    void mouseUp(const plat::Event& /*event*/) override {}
    void mouseDragged(const plat::Event& /*event*/) override {}
    bool acceptsFirstMouse(const plat::Event& /*event*/) const override { return true; }
    std::string className() const override { return "DragView"; }
};

/// Views that lay themselves out for a new frame of their host answer it;
/// every other view ignores the call.
class ResizeFrameView {
public:
    virtual ~ResizeFrameView() = default;
    virtual void resizeFrame(const plat::Rect& frame) = 0;
};

/// Hands `frame` to `view` when it lays itself out.
inline void resizeFrame(plat::View& view, const plat::Rect& frame) {
    if (auto* const follower = dynamic_cast<ResizeFrameView*>(&view)) follower->resizeFrame(frame);
}
