#include "platform/view/WindowSystem.h"

namespace plat {

namespace {

WindowSystem*& installed() {
    static WindowSystem* system = nullptr;
    return system;
}

}  // namespace

WindowSystem* WindowSystem::current() { return installed(); }
void WindowSystem::setCurrent(WindowSystem* system) { installed() = system; }

}  // namespace plat
