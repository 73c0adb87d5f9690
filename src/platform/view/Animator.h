#pragma once

#include "platform/geometry/Geometry.h"

#include <memory>

namespace plat {

class View;
class Window;

/// Animates a view's properties over the current animation group's
/// duration: the property takes interpolated values at each tick of the
/// animation timer and the target at the end. A new animation of the same
/// property starts from its current value. Hidden applies at the start when
/// showing and at the end when hiding.
class ViewAnimator {
public:
    explicit ViewAnimator(std::shared_ptr<View> view) : view_(std::move(view)) {}
    void setFrame(const Rect& frame);
    void setFrameOrigin(const Point& origin);
    void setAlphaValue(double alpha);
    void setHidden(bool hidden);
    void setBoundsOrigin(const Point& origin);

private:
    std::shared_ptr<View> view_;
};

/// The same for a window's alpha.
class WindowAnimator {
public:
    explicit WindowAnimator(std::shared_ptr<Window> window) : window_(std::move(window)) {}
    void setAlphaValue(double alpha);

private:
    std::shared_ptr<Window> window_;
};

inline ViewAnimator animator(std::shared_ptr<View> view) { return ViewAnimator(std::move(view)); }
inline WindowAnimator animator(std::shared_ptr<Window> window) { return WindowAnimator(std::move(window)); }

}  // namespace plat
