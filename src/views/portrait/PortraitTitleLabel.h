#pragma once

#include "platform/controls/TextField.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plat {
class TrackingArea;
}

/// A title on the now-playing page: it lights up under the pointer, shows
/// its whole text in a tip box when the pointer rests on it, and runs its
/// click block on a click. A press neither selects nor drags the window.
///
/// Thread contract: main thread only. Made by `create`, which ties the
/// tracking area to the shared label.
class PortraitTitleLabel : public plat::TextField {
public:
    static constexpr double kTipDelay = 0.7;
    static constexpr double kHoverAfterClick = 1.5;
    /// A tip box narrower than this sits left of the pointer.
    static constexpr double kNarrowTip = 48;

    static std::shared_ptr<PortraitTitleLabel> create(const plat::Rect& frame);

    /// White unless set.
    std::optional<plat::Color> normalTextColor;
    /// The normal colour unless set.
    std::optional<plat::Color> hoverTextColor;
    std::function<void(PortraitTitleLabel&)> clickedBlock;
    /// The view the tip box shows on, the now-playing page's; no tip without it.
    std::weak_ptr<plat::View> tipHost;

    /// A new text clears the hover.
    void setStringValue(std::string text);
    bool hover() const { return hover_; }
    void setHover(bool hover);
    void updateColor();

    void updateTrackingAreas() override;
    void mouseEntered(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;
    void mouseMoved(const plat::Event& event) override;
    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;

    /// The tip box right of the pointer, wrapped to the page's edge less 20.
    void tipsRight();
    /// The same left of the pointer, ending there, without the spaces.
    void tipsLeft();
    /// Made on first use, on the tip host.
    const std::shared_ptr<plat::TextField>& getHoverTipsTextField();

    std::string className() const override { return "PortraitTitleLabel"; }

protected:
    explicit PortraitTitleLabel(const plat::Rect& frame);

private:
    void placeTip(std::string text, bool leftOfPointer);

    bool hover_ = false;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
    std::shared_ptr<plat::TextField> hoverTipsTextField_;
};
