#pragma once

#include <pango/pango.h>

namespace plat {

/// This thread's Pango context for laying out text in points (one point is
/// one user-space unit), with metric hinting off so that measuring and
/// drawing agree at every scale. Pango's font maps are per thread.
PangoContext* textContext();

}  // namespace plat
