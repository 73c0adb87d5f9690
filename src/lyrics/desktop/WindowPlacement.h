#pragma once

#include "platform/geometry/Geometry.h"

/// Where a window of this frame goes so that the user sees it whole: inside
/// the visible frame of the screen that holds most of it (the main screen
/// when none holds any). A window larger than that frame keeps its top-left
/// corner inside it.
plat::Point placedOnScreen(const plat::Rect& frame);
