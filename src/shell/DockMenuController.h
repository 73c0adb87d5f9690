#pragma once

#include "platform/view/Responder.h"

#include <memory>

namespace plat {
class Menu;
}

/// The menu of the application's dock icon: play or pause, previous and
/// next, each sent to the player's controls. The menu is built anew for
/// every request, so its titles and states follow the song playing then.
///
/// Thread contract: main thread only.
class DockMenuController final : public plat::Responder, public std::enable_shared_from_this<DockMenuController> {
public:
    static constexpr const char* kPlayAction = "playClick:";
    static constexpr const char* kPreviousAction = "preClick:";
    static constexpr const char* kNextAction = "nextClick:";

    static std::shared_ptr<DockMenuController> create();

    /// "rootMenu" with items that are not auto-enabled: "暂停" while a song
    /// plays, else "播放"; "上一首", disabled and without a target while the
    /// page said there is no previous song ("preState" -1); "下一首".
    std::shared_ptr<plat::Menu> rootMenu();

    static void playClick();
    static void preClick();
    static void nextClick();

private:
    DockMenuController() = default;
};
