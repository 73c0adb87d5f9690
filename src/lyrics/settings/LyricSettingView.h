#pragma once

#include "foundation/controls/BGButton.h"
#include "foundation/hub/AppNotifyDelegate.h"
#include "lyrics/float/FloatMenuView.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "platform/graphics/Color.h"

#include <array>
#include <memory>
#include <string>

namespace plat {
class ImageView;
class Popover;
class RunLoopTimer;
}  // namespace plat

class AppNotifyCenter;
class PolymButton;
class WindowManager;
class ZQBackgroundView;

/// The panel that sets how lyrics look: one of four colours, the size and,
/// in the desktop lyric window, the font family from a list beside it. It
/// also carries the now-playing page's layout and timing buttons. Every
/// choice goes to the settings section "Lyric", which the lyric views follow;
/// the page is not told.
///
/// Thread contract: main thread only, like the hub; `notifyConfig` hands
/// its work to the main queue, so it runs after the writer's call returns.
class LyricSettingView : public FloatMenuView, public BGButtonDelegate, public AppNotifyDelegate {
public:
    static constexpr const char* kInterfaceName = "LyricSettingView";
    static constexpr const char* kSection = "Lyric";
    /// The swatches' colours, by index: green, yellow, blue, orange.
    static constexpr std::array<const char*, 4> kHexColors{"43df91", "FADA83", "4cf0ff", "ff9933"};
    static constexpr int kGreen = 0;
    static constexpr int kYellow = 1;
    static constexpr int kBlue = 2;
    static constexpr int kOrange = 3;
    static constexpr const char* kDefaultHexColor = "4cf0ff";
    static constexpr std::int64_t kDefaultFontSize = 16;
    static constexpr const char* kDefaultFontFamily = "苹方-简";
    static constexpr double kHeightWithFontRow = 169;
    static constexpr double kHeightWithoutFontRow = 128;
    /// The font list's pointer check, and the wait before it closes.
    static constexpr double kListCheckInterval = 0.1;
    static constexpr double kListHideDelay = 0.3;

    /// The panel with its controls, keeping the settings in `hub` and setting
    /// the portrait lyric on the page `windows` holds; its set-up follows on
    /// the main queue.
    static std::shared_ptr<LyricSettingView> create(AppNotifyCenter& hub, WindowManager& windows,
                                                    const plat::Rect& frame);
    /// Registers the interfaces "LyricSettingView" and "FontSelectingView",
    /// whose panels keep the settings in `hub` and act on the page `windows`
    /// holds.
    static void registerInterfaces(AppNotifyCenter& hub, WindowManager& windows);
    LyricSettingView(AppNotifyCenter& hub, WindowManager& windows, const plat::Rect& frame);
    ~LyricSettingView() override;

    // What the lyric views draw with, read from the settings in `hub`.
    static std::string hexColorOfSelected(const AppNotifyCenter& hub);
    /// The stored colour at alpha 0.9, even when it is none of the four.
    static plat::Color colorOfSelected(const AppNotifyCenter& hub);
    /// 0 to 3 by exact text; anything else is orange.
    static int indexOfSelected(const AppNotifyCenter& hub);
    /// 16 unless a number is stored.
    static std::int64_t fontSizeOfSelected(const AppNotifyCenter& hub);
    /// "苹方-简" unless text is stored.
    static std::string fontFamilyOfSelected(const AppNotifyCenter& hub);

    // Outlets.
    std::weak_ptr<BGButton> buttonOfGreen, buttonOfYellow, buttonOfBlue, buttonOfOrange;
    std::weak_ptr<PolymButton> buttonOfFontSetting, titleOfFontSetting;
    std::weak_ptr<plat::ImageView> bgImageView;
    std::weak_ptr<ZQBackgroundView> backgroundView;

    bool shouldShowFontFamilySetting() const { return shouldShowFontFamilySetting_; }
    /// Shows or hides the font row; the panel is 169 high with it, 128 without.
    void setShouldShowFontFamilySetting(bool show);
    int indexOfColor() const { return indexOfColor_; }
    const std::string& hexColor() const { return hexColor_; }
    std::int64_t fontSize() const { return fontSize_; }
    const std::string& fontFamily() const { return fontFamily_; }
    /// The font list's popover while it exists.
    const std::shared_ptr<plat::Popover>& popoverController() const { return popoverController_; }

    /// Selects the swatch of `indexOfColor`.
    void refresh();
    void colorSelected(BGButton& button) override;
    void clearButtonExceptFor(const BGButton* keep);
    void fontUpper();
    void fontDowner();
    // The now-playing page's buttons.
    void verClick();
    void doubleClick();
    void sideClick();
    void lyricProgressDecrease();
    void lyricProgressIncrease();
    void lyricProgressReset();

    /// The font button's hover: opens the font list.
    void fontButtonHovered(bool hover);
    void startTimer();
    bool shouldHide() const;
    // These act on the font list, also when the panel is a float menu.
    void checkViewState() override;
    void startHideTime(double delay) override;
    void stopHideTime() override;

    void animationShow(bool show, double delay) override;
    void notifyConfig(const std::string& key, const plat::Value& value) override;

    std::string className() const override { return "LyricSettingView"; }

private:
    void _innerInit();
    std::shared_ptr<BGButton> buttonAt(int index) const;
    void store(plat::Value entries);
    void closeFontList();
    std::weak_ptr<LyricSettingView> weakSelf();

    template <class Argument>
    void setPortrait(void (PortraitLyricActions::*action)(Argument), Argument value);

    AppNotifyCenter& hub_;
    WindowManager& windows_;
    bool shouldShowFontFamilySetting_ = false;
    int indexOfColor_ = kBlue;
    std::string hexColor_;
    std::int64_t fontSize_ = kDefaultFontSize;
    std::string fontFamily_;
    std::shared_ptr<plat::Popover> popoverController_;
    std::shared_ptr<plat::RunLoopTimer> timerOfPopoverController_;
    std::shared_ptr<AppNotifyDelegate> hubListener_;
};
