#pragma once

#include "platform/notify/Observable.h"

#include <cstdint>
#include <memory>

class WindowManager;

/// How the now-playing page lays its lyric out: the three modes the user
/// picks, stored as "PortraitLyricType", and the layout beside the cover
/// that the album background takes.
enum class PortraitLyricLayout : std::int64_t { kSide = 0, kCentred = 1, kTwoLines = 2, kBesideAlbum = 3 };

/// The now-playing page's background, stored as "PortraitBackgroundType".
enum class PortraitBackground : std::int64_t { kSingerPhotos = 0, kAlbum = 1 };

/// What the lyric menus ask of the now-playing page, which sits above the
/// lyric layer: its controller, registered as "PortraitView" with the window
/// registry, answers these.
class PortraitLyricActions {
public:
    /// The window-registry name of the now-playing page.
    static constexpr const char* kControllerName = "PortraitView";

    virtual ~PortraitLyricActions() = default;
    /// One of the modes the user picks, not the layout beside the cover.
    virtual void setLyricMode(PortraitLyricLayout mode) = 0;
    /// Moves the playing lyric's timing by `milliseconds`; 0 resets it.
    virtual void setOffset(int milliseconds) = 0;
    virtual void setPortraitViewMode(PortraitBackground mode) = 0;
    /// The background mode as the page last set it.
    virtual plat::Observable<PortraitBackground>& portraitViewModeChanges() = 0;
    /// The stored background mode, read as the page reads it.
    virtual PortraitBackground storedBackgroundType() const = 0;
};

/// The now-playing page's controller when `windows` holds it and it answers
/// the lyric actions; otherwise nothing, and the first miss of the run is
/// logged as "PortraitViewController absent".
std::shared_ptr<PortraitLyricActions> portraitLyricActions(const WindowManager& windows);
