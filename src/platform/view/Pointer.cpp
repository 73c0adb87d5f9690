/*
 * Answers from the current window system when it has a value, and otherwise from a stored location
 * or a fixed interval.
 */
#include "platform/view/Pointer.h"

#include "platform/view/WindowSystem.h"

namespace plat {

namespace {

Point& pointer() {
    static Point location;
    return location;
}

}  // namespace

Point pointerLocation() {
    if (auto* system = WindowSystem::current()) {
        if (const auto location = system->pointerLocation()) return *location;
    }
    return pointer();
}
// Changes only the stored fallback; pointerLocation() still prefers a location the window system
// reports.
void setPointerLocation(const Point& location) { pointer() = location; }

double doubleClickInterval() {
    constexpr double kHeadlessInterval = 0.5;
    if (auto* system = WindowSystem::current()) {
        if (const auto interval = system->doubleClickInterval()) return *interval;
    }
    return kHeadlessInterval;
}

}  // namespace plat
