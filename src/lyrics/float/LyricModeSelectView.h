#pragma once

#include "lyrics/float/FloatMenuView.h"

/// The now-playing page's background menu: singer photos or the album
/// picture.
///
/// Thread contract: main thread only.
class LyricModeSelectView : public FloatMenuView {
public:
    static constexpr const char* kInterfaceName = "LyricModeSelectView";

    explicit LyricModeSelectView(const plat::Rect& frame = {});

    /// Registers the interface "LyricModeSelectView": a controller whose
    /// view is this menu with its two buttons.
    static void registerInterface();

    void singerModeClick();
    void albumModeClick();

    std::string className() const override { return "LyricModeSelectView"; }
};
