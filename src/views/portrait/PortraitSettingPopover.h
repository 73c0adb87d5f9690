#pragma once

#include "platform/view/Popover.h"

#include <memory>

namespace plat {
class RunLoopTimer;
}
class LyricSettingView;
class PolymCheckBox;

/// The now-playing page's lyric settings, in a popover from its settings
/// button. It stays while the pointer is on the button (grown 2 points up
/// and down) or over the settings (grown 2 points left and right), or while
/// the settings' own popover is open, and closes 0.1 s after the pointer
/// has left them. The button is disabled while it is open. The check stops
/// once the popover has closed, so the program does not wake 20 times a
/// second for the rest of the run.
///
/// Thread contract: main thread only.
class PortraitSettingPopover final : public plat::PopoverDelegate,
                                     public std::enable_shared_from_this<PortraitSettingPopover> {
public:
    static constexpr double kCheckInterval = 0.05;
    static constexpr double kHideDelay = 0.1;
    static constexpr double kMargin = 2;
    static constexpr double kFillAlpha = 0.73;

    explicit PortraitSettingPopover(std::weak_ptr<PolymCheckBox> button) : button_(std::move(button)) {}
    ~PortraitSettingPopover() override;
    PortraitSettingPopover(const PortraitSettingPopover&) = delete;
    PortraitSettingPopover& operator=(const PortraitSettingPopover&) = delete;

    /// Opens the settings unless they are open; false when they cannot be made.
    bool open();
    const std::shared_ptr<plat::Popover>& popoverController() const { return popover_; }
    const std::shared_ptr<LyricSettingView>& lyricSettingView() const { return panel_; }
    bool isChecking() const { return timerOfPopoverController_ != nullptr; }
    bool shouldHide() const;
    void checkViewState();
    void startHideTime(double delay);
    void stopHideTime();
    void popoverDidClose(plat::Popover& popover) override;
    /// Closes the settings now.
    void close();

private:
    void startTimer();
    static void stopTimer(std::shared_ptr<plat::RunLoopTimer>& timer);

    std::weak_ptr<PolymCheckBox> button_;
    std::shared_ptr<plat::Popover> popover_;
    std::shared_ptr<LyricSettingView> panel_;
    std::shared_ptr<plat::RunLoopTimer> timerOfPopoverController_;
    std::shared_ptr<plat::RunLoopTimer> hideTime_;
};
