#pragma once

#include "platform/geometry/Geometry.h"

#include <cstdint>
#include <functional>

namespace plat {

class View;

void mixFingerprint(std::uint64_t& hash, std::uint64_t value);
void mixFingerprint(std::uint64_t& hash, double value);

/// Mixes into `hash` what a view tree looks like to whoever draws it: it
/// changes whenever anything drawn may have changed. The display pass
/// clears the views' marks, so it is read before that pass. `visit` sees
/// every view of the tree on the way.
void mixViewFingerprint(std::uint64_t& hash, View& view, const std::function<void(View&)>& visit = {});

}  // namespace plat
