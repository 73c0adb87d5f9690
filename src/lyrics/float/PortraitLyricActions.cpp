/*
 * Finds the now-playing page by its registered name and checks by cast that it answers the lyric
 * actions.
 */
#include "lyrics/float/PortraitLyricActions.h"

#include "foundation/LogHelper.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

#include <atomic>

namespace {

constexpr const char* kLogModule = "LyricMenus";

}  // namespace

std::shared_ptr<PortraitLyricActions> portraitLyricActions(const WindowManager& windows) {
    auto actions = std::dynamic_pointer_cast<PortraitLyricActions>(
        windows.getViewController(PortraitLyricActions::kControllerName));
    static std::atomic<bool> told{false};
    // The exchange lets one caller log, even if several threads miss together.
    if (!actions && !told.exchange(true)) PLIMO_LOG_INFO(kLogModule, "%s", "PortraitViewController absent");
    return actions;
}
