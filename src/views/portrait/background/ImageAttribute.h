#pragma once

#include "platform/value/Value.h"

#include <memory>

namespace plat {
class Image;
}

/// A picture as a play attribute of the hub ("alumbImage"): carried in a
/// value as an object reference.
plat::Value valueOfImage(std::shared_ptr<plat::Image> image);
/// The picture a value carries; nothing for any other value.
std::shared_ptr<plat::Image> imageOfValue(const plat::Value& value);
