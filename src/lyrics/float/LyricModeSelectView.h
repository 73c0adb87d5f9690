#pragma once

#include "lyrics/float/FloatMenuView.h"
#include "lyrics/float/PortraitLyricActions.h"

class WindowManager;

/// The now-playing page's background menu: singer photos or the album
/// picture, set on the page that its registry holds.
///
/// Thread contract: main thread only.
class LyricModeSelectView : public FloatMenuView {
public:
    static constexpr const char* kInterfaceName = "LyricModeSelectView";

    explicit LyricModeSelectView(WindowManager& windows, const plat::Rect& frame = {});

    /// Registers the interface "LyricModeSelectView": a controller whose
    /// view is this menu with its two buttons, acting on the page `windows`
    /// holds.
    static void registerInterface(WindowManager& windows);

    void singerModeClick();
    void albumModeClick();

    std::string className() const override { return "LyricModeSelectView"; }

private:
    void setPortraitViewMode(PortraitBackground mode);

    WindowManager& windows_;
};
