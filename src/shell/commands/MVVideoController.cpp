/*
 * Keeps one look-up for the video page in a function-local static; the shared getter reads it at
 * each call, so it may be handed out before installation.
 */
#include "shell/commands/MVVideoController.h"

namespace {

MVGetController& installedGetController() {
    static MVGetController getController;
    return getController;
}

}  // namespace

void installMVGetController(MVGetController getController) { installedGetController() = std::move(getController); }

MVGetController sharedMVGetController() {
    return []() -> std::shared_ptr<MVVideoController> {
        const auto& getController = installedGetController();
        return getController ? getController() : nullptr;
    };
}
