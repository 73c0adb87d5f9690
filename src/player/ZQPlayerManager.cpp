/*
 * Binds a new manager to the shared player controller when it is made.
 */
#include "player/ZQPlayerManager.h"

ZQPlayerManager::ZQPlayerManager() : playerController_(ZQPlayerController::sharedPlayerController()) {}
