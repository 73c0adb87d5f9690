#pragma once

#include "foundation/controls/DragView.h"
#include "platform/subscription/Subscription.h"

#include <functional>
#include <memory>

namespace plat {
class RunLoopTimer;
}

class PolymButton;

/// The desktop lyric window's content: the lyric, and the lock, settings
/// and close buttons over a dark background that show while the pointer is
/// over the window and hide shortly after it leaves. Dragging moves the
/// window. A locked window lets clicks through to what lies beneath, except
/// on the lock button, and shows only that button on hover; the lock
/// survives restarts in the user default "DesktopViewLockKey".
///
/// Where the screen does not composite, nothing shows through a clear
/// window, so the view paints an opaque dark backdrop instead.
///
/// Thread contract: main thread only.
class DesktopView : public DragView {
public:
    static constexpr const char* kLockKey = "DesktopViewLockKey";
    static constexpr double kHoverAlpha = 0.5;
    /// The leave check, and while locked the pointer poll.
    static constexpr double kLeaveInterval = 0.1;
    /// How far outside the window the pointer may stray and keep the buttons.
    static constexpr double kLeaveMargin = 4;
    static constexpr double kCornerRadius = 2.0;

    /// With its three buttons; their actions go to the view ("lockDidClicked:")
    /// and to `controller` ("closeClick:", "openSetting:").
    static std::shared_ptr<DesktopView> create(const plat::Rect& frame,
                                               const std::shared_ptr<plat::Responder>& controller);
    explicit DesktopView(const plat::Rect& frame);
    ~DesktopView() override;

    std::weak_ptr<PolymButton> lockBtn, closeButton, buttonOfSetting;
    /// Whether the window's settings popover exists: the buttons stay while
    /// it does.
    std::function<bool()> hasSettingPopover;

    bool locked() const { return locked_; }
    bool mouseEnter() const { return mouseEnter_; }

    void lockDidClicked();
    /// A change by the user: buttons and background follow at once.
    void setLocked(bool locked);
    /// The stored lock, when the window loads: the buttons wait for a hover.
    void lockInit(bool locked);

    void awakeFromNib() override;
    void viewDidMoveToWindow() override;
    void updateTrackingAreas() override;
    void mouseEntered(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    std::string className() const override { return "DesktopView"; }

private:
    void _innerHiddenBackAndButton(bool hidden);
    void applyPassThrough();
    void applyBackground(bool shown);
    void showControls();
    void hideControls();
    void _innerStartTimeIfNeed();
    void leaveTick();
    /// While locked and shown, the window hears the pointer only over the
    /// lock button, so a hover elsewhere is found by polling.
    void updateLockedPoll();
    bool pointerNearWindow(double margin) const;
    std::weak_ptr<DesktopView> weakSelf();

    bool locked_ = false;
    bool mouseEnter_ = false;
    bool backgroundShown_ = false;
    std::shared_ptr<plat::RunLoopTimer> leaveTimer_;
    std::shared_ptr<plat::RunLoopTimer> lockedPoll_;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
    plat::Subscription compositing_;
};
