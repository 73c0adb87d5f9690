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

}  // namespace plat
