/*
 * Holds the installed window system as a plain pointer it does not own, null when headless, and
 * answers the compositing question through it.
 */
#include "platform/view/WindowSystem.h"

namespace plat {

namespace {

WindowSystem*& currentWindowSystem() {
    static WindowSystem* system = nullptr;
    return system;
}

}  // namespace

WindowSystem* WindowSystem::current() { return currentWindowSystem(); }
void WindowSystem::setCurrent(WindowSystem* system) { currentWindowSystem() = system; }

bool WindowSystem::screenComposites() {
    const WindowSystem* system = current();
    return !system || system->isCompositing();
}

}  // namespace plat
