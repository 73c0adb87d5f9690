#pragma once

#include "platform/view/Responder.h"

#include <memory>

namespace plat {
class Menu;
}

/// The program's main menu: the application menu (`ZQStartMenu`) with About
/// and Quit (Command-Q and Control-Q), and the "控制" menu, whose items
/// tagged 1 to 8 run the hot-key actions through the application
/// delegate's `controlMenuClick`. The local hot keys put their key
/// equivalents on those items.
///
/// Thread contract: main thread only.
class MainMenu final : public plat::Responder {
public:
    /// Makes the menu, with this responder as the target of its items.
    static std::shared_ptr<MainMenu> create();

    const std::shared_ptr<plat::Menu>& menu() const { return menu_; }
    /// Makes the menu the application's main menu; the application keeps
    /// this responder alive as long as the menu is installed.
    static void install();

private:
    MainMenu() = default;

    std::shared_ptr<plat::Menu> menu_;
};
