/*
 * Every id is recorded first and then answered with the same beep, if there is a window system;
 * the record grows until cleared.
 */
#include "platform/view/AlertSound.h"

#include "platform/view/WindowSystem.h"

namespace plat {

namespace {

std::vector<unsigned>& played() {
    static std::vector<unsigned> ids;
    return ids;
}

}  // namespace

void playAlertSound(unsigned id) {
    played().push_back(id);
    if (auto* system = WindowSystem::current()) system->beep();
}
const std::vector<unsigned>& playedAlertSounds() { return played(); }
void clearPlayedAlertSounds() { played().clear(); }

}  // namespace plat
