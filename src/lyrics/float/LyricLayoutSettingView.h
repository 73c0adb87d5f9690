#pragma once

#include "lyrics/float/FloatMenuView.h"
#include "lyrics/float/PortraitLyricActions.h"
#include "platform/subscription/Subscription.h"

#include <memory>

class PolymButton;
class WindowManager;

/// The now-playing page's lyric layout menu: side, centred or two lines.
/// The layouts apply to the singer-photo background only, so its buttons
/// are enabled exactly while that background is stored. It neither closes
/// nor marks the choice. The page is the one its registry holds.
///
/// Thread contract: main thread only.
class LyricLayoutSettingView : public FloatMenuView {
public:
    static constexpr const char* kInterfaceName = "LyricLayoutSettingView";

    /// Its set-up waits for the next turn of the main queue, after the
    /// interface has wired its buttons.
    static std::shared_ptr<LyricLayoutSettingView> create(WindowManager& windows, const plat::Rect& frame = {});

    /// Registers the interface "LyricLayoutSettingView": a controller whose
    /// view is this menu with its three buttons, acting on the page
    /// `windows` holds.
    static void registerInterface(WindowManager& windows);

    std::weak_ptr<PolymButton> buttonOfRightLyric, buttonOfCenterLyric, buttonOfDoubleLyric;

    void sideClick();
    void verClick();
    void doubleClick();

    std::string className() const override { return "LyricLayoutSettingView"; }

private:
    LyricLayoutSettingView(WindowManager& windows, const plat::Rect& frame);
    /// Follows the page's background mode while the page is there.
    void innerInit();
    void enableButtons();
    void setLyricMode(PortraitLyricLayout mode);

    WindowManager& windows_;
    plat::Subscription backgroundMode_;
};
