#pragma once

namespace plat {
class View;
}

/// The pickers' windows let the popover's fill show through: non-opaque,
/// on a clear background, each time their content appears.
void makePopoverWindowClear(plat::View& content);
