#include "platform/view/AlertSound.h"

namespace plat {

namespace {

std::vector<unsigned>& played() {
    static std::vector<unsigned> ids;
    return ids;
}

}  // namespace

void playAlertSound(unsigned id) { played().push_back(id); }
const std::vector<unsigned>& playedAlertSounds() { return played(); }
void clearPlayedAlertSounds() { played().clear(); }

}  // namespace plat
