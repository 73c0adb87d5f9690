#pragma once

#include "foundation/reactions/ReactionNeighbours.h"
#include "shell/services/ShellServices.h"

#include <memory>

// Stand-ins for the parts not built yet. Each says, once per call, that its
// part is absent and does nothing else.

/// Stands for the banners, so that the settings reaction holds one object
/// while the setting is on, as it would hold them.
std::shared_ptr<PlayingBanners> absentBanners();

/// The desktop lyric window's controller: none.
std::shared_ptr<DesktopLyricWindow> absentDesktopLyricWindow();

/// The menu-bar item: none.
std::shared_ptr<StatusBarWrapper> absentStatusBarWrapper();
