#pragma once

#include "platform/view/OpenPanel.h"

#include <functional>
#include <memory>

namespace plat {

/// The text of the switch that turns a panel for files and folders to
/// folders, and the panel's window title.
inline constexpr const char* kChooseFoldersLabel = "Choose folders";
inline constexpr const char* kOpenPanelTitle = "Open";

/// Shows `panel` as a GTK file chooser dialog and calls `done` on the main
/// loop once the user answered; on OK the panel holds the chosen items the
/// panel's delegate enables. A panel for files and folders opens on files,
/// with a switch to choose folders: GTK's chooser picks one kind at a time.
/// Serves as the panels' desktop chooser.
void runGtkOpenPanel(const std::shared_ptr<OpenPanel>& panel, std::function<void(OpenPanel::Response)> done);

}  // namespace plat
