#pragma once

#include "player/core/ZQPlayerController.h"

#include <memory>

/// The common base of the player objects: it gives each the shared registry
/// of player members.
class ZQPlayerManager {
public:
    ZQPlayerManager();
    virtual ~ZQPlayerManager() = default;
    ZQPlayerManager(const ZQPlayerManager&) = delete;
    ZQPlayerManager& operator=(const ZQPlayerManager&) = delete;

    /// The shared registry (`ZQPlayerController::sharedPlayerController`).
    const std::shared_ptr<ZQPlayerController>& playerController() const { return playerController_; }

private:
    const std::shared_ptr<ZQPlayerController> playerController_;
};
