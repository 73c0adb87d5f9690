#pragma once

#include "platform/view/Menu.h"
#include "platform/view/Window.h"

#include <memory>
#include <string>

namespace plat {
class Responder;
}

/// The application menu of the main menu. Its About item ("关于 " and the
/// bundle's name) opens the About window, one at a time: while it is open
/// About brings it forward, and once it closed About makes a new one.
///
/// Thread contract: main thread only.
class ZQStartMenu final : public plat::Menu,
                          public plat::WindowDelegate,
                          public std::enable_shared_from_this<ZQStartMenu> {
public:
    static constexpr const char* kAboutAction = "about:";
    /// The interface whose initial controller is the About window's.
    static constexpr const char* kAboutInterface = "About";

    /// The menu titled `title`, holding the About item.
    static std::shared_ptr<ZQStartMenu> create(std::string title);
    /// The native class through which pages open About by its page name.
    static constexpr const char* kPageRoadClass = "AboutController";

    /// Registers the interface "About", and the class that opens it for
    /// pages.
    static void registerInterface();

    /// Brings the open About window forward and makes it key, or makes one
    /// from the interface "About", centred.
    void about();
    /// The About window goes: the next About makes a new one.
    void windowWillClose(plat::Window& window) override;

    /// The About window while it is open.
    const std::shared_ptr<plat::Window>& aboutWin() const { return aboutWin_; }
    const std::shared_ptr<plat::MenuItem>& aboutItem() const { return aboutItem_; }

private:
    explicit ZQStartMenu(std::string title) : Menu(std::move(title)) {}

    // A menu is no responder: this one takes the About item's action for it.
    std::shared_ptr<plat::Responder> actions_;
    std::shared_ptr<plat::MenuItem> aboutItem_;
    std::shared_ptr<plat::Window> aboutWin_;
};
