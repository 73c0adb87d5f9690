/*
 * Applies a page's window options to a native window: one function sets its buttons and level, the
 * other its size limits and frame.
 */
#include "shell/commands/PageWindowOptions.h"

#include "windows/CommonViewController.h"
#include "windows/ContentWindow.h"

void setWindowKind(plat::Window& window, const PageWindowOptions& options, const CommonViewController* parent) {
    // Only content windows draw the page's title-bar buttons.
    if (auto* content = dynamic_cast<ContentWindow*>(&window)) content->setShowStandButtonsType(options.buttons);
    int level = options.level;
    // An explicit level wins; without a parent window the normal level stays.
    if (level == plat::kNormalWindowLevel && parent) {
        if (const auto parentWindow = parent->window()) level = parentWindow->level();
    }
    window.setLevel(level);
}

void setWindowSize(plat::Window& window, const PageWindowOptions& options) {
    if (!options.hasSize()) return;
    const plat::Size size{static_cast<double>(options.width), static_cast<double>(options.height)};
    // Buttons 6 & 8 is 0, so the size is fixed; 14 & 8 is 8, so no limits are set.
    if (options.hasUrl && !(options.buttons & PageWindowOptions::kFullScreenButton)) {
        window.setMinSize(size);
        window.setMaxSize(size);
    }
    window.setFrame({window.frame().origin, size});
}
