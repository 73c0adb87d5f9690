#pragma once

#include "platform/view/Window.h"

#include <cstdint>
#include <memory>
#include <vector>

/// Where a content window stands its title-bar buttons, in the title bar's
/// coordinates from the bottom.
enum class TitleButtonLayout {
    /// The top margin above the bar's bottom.
    kMarginFromBottom,
    /// Half the bar's height less half the button's and the top margin.
    kMiddle,
    /// The top margin below the bar's top.
    kMarginFromTop,
    /// Where the system put them.
    kAsPlaced,
};

/// The window of content pages: the page runs under a transparent title bar
/// by default, and the close, minimise and zoom buttons are placed, shown
/// and spaced by the window itself rather than by the system.
///
/// Thread contract: main thread only.
class ContentWindow : public plat::Window {
public:
    /// Bits of `showStandButtonsType`.
    static constexpr std::uint64_t kShowCloseButton = 2;
    static constexpr std::uint64_t kShowMiniaturizeButton = 4;
    static constexpr std::uint64_t kShowZoomButton = 8;

    static std::shared_ptr<ContentWindow> create(const plat::Rect& contentRect, unsigned styleMask) {
        return make<ContentWindow>(contentRect, styleMask);
    }
    ContentWindow(const plat::Rect& contentRect, unsigned styleMask) : Window(contentRect, styleMask) {}

    /// 600 minus the content height of a titled 800 × 600 window.
    static double defaultTitleBarHeight();

    bool hasTitleBar() const { return hasTitleBar_; }
    void setHasTitleBar(bool on);
    std::int64_t titleHeight() const { return titleHeight_; }
    /// Every call adds one more title-bar accessory.
    void setTitleHeight(std::int64_t height);
    /// Close, minimise and zoom of a titled window; empty otherwise.
    const std::vector<std::shared_ptr<plat::View>>& systemButtons() const { return systemButtons_; }
    TitleButtonLayout titleButtonLayout() const { return titleButtonLayout_; }
    void setTitleButtonLayout(TitleButtonLayout rule);
    const plat::Size& buttonOffset() const { return buttonOffset_; }
    void setButtonOffset(const plat::Size& offset) { buttonOffset_ = offset; }
    double trafficLightButtonsLeftMargin() const { return leftMargin_; }
    void setTrafficLightButtonsLeftMargin(double margin);
    double trafficLightButtonsTopMargin() const { return topMargin_; }
    void setTrafficLightButtonsTopMargin(double margin);
    std::uint64_t showStandButtonsType() const { return showStandButtonsType_; }
    void setShowStandButtonsType(std::uint64_t mask);
    std::int64_t standButtonsSpace() const { return standButtonsSpace_; }
    bool isCanBecomeKeyWindow() const { return canBecomeKey_; }
    void setIsCanBecomeKeyWindow(bool on) { canBecomeKey_ = on; }
    bool isCanBecomeMainWindow() const { return canBecomeMain_; }
    void setIsCanBecomeMainWindow(bool on) { canBecomeMain_ = on; }

    bool canBecomeKeyWindow() const override { return canBecomeKey_; }
    bool canBecomeMainWindow() const override { return canBecomeMain_; }

    // The system's own work, then the buttons go back where this window wants them.
    void update() { updateLayout(); }
    void setFrame(const plat::Rect& frame) override;
    void orderFront() override;

protected:
    void windowDidInstall() override;

private:
    void updateLayout();
    double buttonY(const plat::View& button) const;

    bool hasTitleBar_ = false;
    std::int64_t titleHeight_ = 0;
    std::vector<std::shared_ptr<plat::View>> systemButtons_;
    TitleButtonLayout titleButtonLayout_ = TitleButtonLayout::kMarginFromTop;
    plat::Size buttonOffset_;
    double leftMargin_ = 8.0;
    double topMargin_ = 8.0;
    std::uint64_t showStandButtonsType_ = 14;
    std::int64_t standButtonsSpace_ = 0;
    bool canBecomeKey_ = true;
    bool canBecomeMain_ = true;
};
