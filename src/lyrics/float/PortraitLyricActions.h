#pragma once

#include "platform/notify/Observable.h"

#include <cstdint>
#include <memory>

/// What the lyric menus ask of the now-playing page, which sits above the
/// lyric layer: its controller, registered as "PortraitView" with the window
/// registry, answers these.
class PortraitLyricActions {
public:
    /// The window-registry name of the now-playing page.
    static constexpr const char* kControllerName = "PortraitView";

    virtual ~PortraitLyricActions() = default;
    /// 0 side, 1 centred, 2 two lines.
    virtual void setLyricMode(int mode) = 0;
    /// Moves the playing lyric's timing by `milliseconds`; 0 resets it.
    virtual void setOffset(int milliseconds) = 0;
    /// 0 singer photos, 1 the album picture.
    virtual void setPortraitViewMode(int mode) = 0;
    /// The background mode as the page last set it.
    virtual plat::Observable<int>& portraitViewModeChanges() = 0;
    /// The stored background mode, read as the page reads it.
    virtual std::int64_t storedBackgroundType() const = 0;
};

/// The now-playing page's controller when it is registered and answers the
/// lyric actions; otherwise nothing, and the first miss of the run is logged
/// as "PortraitViewController absent".
std::shared_ptr<PortraitLyricActions> portraitLyricActions();
