/*
 * Brings the desktop lyric window back from the stored status; without a window it does nothing.
 */
#include "foundation/reactions/ConfigLyricViewProcedure.h"

#include "foundation/hub/AppNotifyCenter.h"

void ConfigLyricViewProcedure::run() const {
    if (!AppNotifyCenter::shared().dataForSection("DesktopView", "status").toBool()) return;
    if (const auto window = neighbours_->desktopViewController()) window->showWithHandler(nullptr);
}
