#pragma once

#include "platform/view/Popover.h"

#include <memory>

namespace plat {
class RunLoopTimer;
}

class LyricSettingView;
class PolymButton;

/// The lyric settings panel of the desktop lyric window, in a popover under
/// its settings button. It stays while the pointer is near the button or
/// over the panel, or while the panel's font list is open, and closes a
/// moment after the pointer has left them. The button is disabled while it
/// is open.
///
/// Thread contract: main thread only.
class DesktopSettingPopover final : public plat::PopoverDelegate,
                                    public std::enable_shared_from_this<DesktopSettingPopover> {
public:
    static constexpr double kCheckInterval = 0.2;
    static constexpr double kHideDelay = 0.2;
    static constexpr double kButtonMargin = 5;
    static constexpr double kContentMargin = 3;
    static constexpr double kFillAlpha = 0.73;

    explicit DesktopSettingPopover(std::weak_ptr<PolymButton> button) : button_(std::move(button)) {}
    ~DesktopSettingPopover() override;
    DesktopSettingPopover(const DesktopSettingPopover&) = delete;
    DesktopSettingPopover& operator=(const DesktopSettingPopover&) = delete;

    /// Opens the panel unless a popover exists; false when it cannot be made.
    bool open();
    /// Until the pointer check clears it, also after the application went
    /// inactive and closed it.
    const std::shared_ptr<plat::Popover>& popoverController() const { return popover_; }
    const std::shared_ptr<LyricSettingView>& lyricSettingView() const { return panel_; }

    bool shouldHide() const;
    void checkViewState();
    /// Closes the popover of now after `delay`, unless a hide is pending.
    void startHideTime(double delay);

    void popoverDidClose(plat::Popover& popover) override;

private:
    void startTimer();
    void close();
    void stopTimer(std::shared_ptr<plat::RunLoopTimer>& timer);

    std::weak_ptr<PolymButton> button_;
    std::shared_ptr<plat::Popover> popover_;
    std::shared_ptr<LyricSettingView> panel_;
    std::shared_ptr<plat::RunLoopTimer> timerOfPopoverController_;
    std::shared_ptr<plat::RunLoopTimer> hideTime_;
};
