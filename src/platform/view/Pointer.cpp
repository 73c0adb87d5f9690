#include "platform/view/Pointer.h"

namespace plat {

namespace {

Point& pointer() {
    static Point location;
    return location;
}

}  // namespace

Point pointerLocation() { return pointer(); }
void setPointerLocation(const Point& location) { pointer() = location; }

}  // namespace plat
