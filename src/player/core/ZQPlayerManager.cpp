/*
 * Gives each player object the shared registry when it is constructed.
 */
#include "player/core/ZQPlayerManager.h"

ZQPlayerManager::ZQPlayerManager() : playerController_(ZQPlayerController::sharedPlayerController()) {}
