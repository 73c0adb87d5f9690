#pragma once

#include "platform/view/View.h"

#include <memory>
#include <optional>
#include <string>

namespace plat {
class RunLoopTimer;
}

class FloatMenuHost;

/// A small panel shown over a player view, not a window: added to the
/// holder's superview, placed by its top-right corner, shown and hidden
/// through the animator. While shown it watches the pointer and asks its host
/// to hide it shortly after the pointer has left both the menu and the
/// control that opened it. Mouse events on it end here, so nothing beneath
/// hears them.
///
/// Thread contract: main thread only; the timers run on the main run loop.
class FloatMenuView : public plat::View {
public:
    /// Pointer polling while shown, and the wait before a hide, in single
    /// precision; the timers hold the menu weakly.
    static constexpr double kCheckInterval = 0.05f;
    static constexpr double kHideDelay = 0.1f;
    /// The margins around the attach view that still keep the menu open.
    static constexpr double kAttachMarginX = 7;
    static constexpr double kAttachMarginY = 5;

    using View::View;
    ~FloatMenuView() override;

    /// Compared with the requested name by the host; set by the interface.
    std::string name;
    std::weak_ptr<FloatMenuHost> host;
    std::weak_ptr<plat::View> attachView;

    /// The point becomes the top-right corner (y grows upward).
    void updatePositionWithPoint(const plat::Point& point);
    /// Showing cancels a pending hide and, unless already visible, starts
    /// the pointer check; hiding stops the check. The delay is unused.
    virtual void animationShow(bool show, double delay);

    void startCheckTime();
    void stopCheckTime();
    virtual void stopHideTime();
    /// One pending hide at most: a second request leaves the first.
    virtual void startHideTime(double delay);
    virtual void checkViewState();
    /// Whether the menu may hide for a pointer at `point` (window
    /// coordinates), and after how long.
    bool canHideWithPoint(const plat::Point& point, double& delay) const;

    bool isChecking() const { return checkTime_ != nullptr; }
    bool isHidePending() const { return hideTime_ != nullptr; }

    void mouseDown(const plat::Event& /*event*/) override {}
    void mouseUp(const plat::Event& /*event*/) override {}
    void mouseMoved(const plat::Event& /*event*/) override {}
    void scrollWheel(const plat::Event& /*event*/) override {}
    void mouseDragged(const plat::Event& /*event*/) override {}

    std::string className() const override { return "FloatMenuView"; }

protected:
    /// The pointer in the menu's window, or nothing outside a window.
    std::optional<plat::Point> pointerInWindow() const;
    std::shared_ptr<plat::RunLoopTimer> hideTime_;

private:
    std::shared_ptr<plat::RunLoopTimer> checkTime_;
};
