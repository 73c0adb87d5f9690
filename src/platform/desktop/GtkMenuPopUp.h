#pragma once

#include <memory>

namespace plat {

class Menu;
class MenuItem;

/// Shows `menu` as a GtkMenu at the pointer and runs the main loop in
/// event-tracking mode until it closes; answers the chosen item, nullptr
/// when dismissed. Serves as the menus' chooser on the desktop.
std::shared_ptr<MenuItem> popUpGtkMenu(Menu& menu);

}  // namespace plat
