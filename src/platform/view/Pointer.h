#pragma once

#include "platform/geometry/Geometry.h"

namespace plat {

/// Where the pointer is, in screen space. Headless it only moves when set,
/// which every injected event does.
Point pointerLocation();
void setPointerLocation(const Point& location);

/// Seconds within which a second press makes a double click: the desktop's
/// setting, else half a second.
double doubleClickInterval();

}  // namespace plat
