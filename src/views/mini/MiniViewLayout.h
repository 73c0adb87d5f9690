#pragma once

#include "platform/value/Value.h"

#include <memory>

namespace plat {
class View;
}
class MiniView;

/// The mini player's interface: the view tree with its controls, pictures
/// and outlets, the buttons sending their actions to the owner. The player
/// part sits on top of the list part and stays there when the window
/// shows the player part alone.
struct MiniViewLayout {
    static constexpr double kWidth = 320;
    static constexpr double kPlayerHeight = 90;
    static constexpr double kListHeight = 240;

    std::shared_ptr<MiniView> view;
    std::shared_ptr<plat::View> playContainer;
    std::shared_ptr<plat::View> playListContainer;

    static MiniViewLayout make(const plat::ObjectRef& owner);
};
