/*
 * Hides the minimize and zoom buttons once the window is installed.
 */
#include "windows/TitleWindow.h"

void TitleWindow::windowDidInstall() {
    standardWindowButton(plat::WindowButton::Miniaturize)->setHidden(true);
    standardWindowButton(plat::WindowButton::Zoom)->setHidden(true);
}
