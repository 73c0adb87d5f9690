#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/view/Popover.h"

#include <functional>
#include <memory>

namespace plat {
class RunLoopTimer;
}

class LyricSettingView;
class PolymButton;

/// The lyric settings panel in a popover from a settings button, for the
/// desktop lyric window and the now-playing page, which differ only in the
/// `Behaviour` they give. It stays while the pointer is near the button or
/// over the panel, or while the panel's font list is open, and closes a
/// moment after the pointer has left them. The button is disabled while it
/// is open. One hide is pending at a time, and it closes only the popover
/// it was queued for: a later one, opened meanwhile, stays.
///
/// Thread contract: main thread only.
class LyricSettingPopover final : public plat::PopoverDelegate,
                                  public std::enable_shared_from_this<LyricSettingPopover> {
public:
    static constexpr double kFillAlpha = 0.73;

    struct Behaviour {
        const char* logModule;
        /// The panel's font row.
        bool showsFontFamily;
        /// Makes the application active and the button's window key first.
        bool activatesApplication;
        bool closesWhenApplicationResignsActive;
        /// The rectangle the popover opens beside, in the button's
        /// coordinates.
        std::function<plat::Rect(const plat::View& button)> anchor;
        double checkInterval;
        double hideDelay;
        /// How far the button's and the panel's frames grow, left and right
        /// then up and down, for the pointer to count as over them.
        plat::Size buttonMargin;
        plat::Size panelMargin;
        /// The pointer coming back in time takes a pending hide back;
        /// otherwise the hide, once queued, happens.
        bool pointerBackKeepsIt;
    };

    LyricSettingPopover(std::weak_ptr<PolymButton> button, Behaviour behaviour)
        : button_(std::move(button)), behaviour_(std::move(behaviour)) {}
    ~LyricSettingPopover() override;
    LyricSettingPopover(const LyricSettingPopover&) = delete;
    LyricSettingPopover& operator=(const LyricSettingPopover&) = delete;

    /// Opens the panel unless a popover exists; false when it cannot be made.
    bool open();
    /// Until the pointer check clears it, also after the application went
    /// inactive and closed it.
    const std::shared_ptr<plat::Popover>& popoverController() const { return popover_; }
    const std::shared_ptr<LyricSettingView>& lyricSettingView() const { return panel_; }
    /// The pointer check runs while a popover or a hide exists.
    bool isChecking() const { return timerOfPopoverController_ != nullptr; }

    bool shouldHide() const;
    void checkViewState();
    /// Closes the popover of now after `delay`, unless a hide is pending.
    void startHideTime(double delay);
    void stopHideTime();
    /// Closes the panel now.
    void close();

    void popoverDidClose(plat::Popover& popover) override;

private:
    void startTimer();

    std::weak_ptr<PolymButton> button_;
    const Behaviour behaviour_;
    std::shared_ptr<plat::Popover> popover_;
    std::shared_ptr<LyricSettingView> panel_;
    std::shared_ptr<plat::RunLoopTimer> timerOfPopoverController_;
    std::shared_ptr<plat::RunLoopTimer> hideTime_;
};
