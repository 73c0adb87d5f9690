#pragma once

#include "platform/controls/TextField.h"

#include <memory>

namespace plat {

/// A text field for text that is only read: no bezel, border or
/// background, not editable. A field starts bezeled, and a bezel both
/// frames the text and takes room from its bottom.
std::shared_ptr<TextField> makeLabel(const Rect& frame);

}  // namespace plat
