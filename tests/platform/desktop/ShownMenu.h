#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktoptest {

/// An item of the pop-up menu on screen: its label ("-" for a separator)
/// and its centre in screen coordinates.
struct ShownMenuItem {
    std::string label;
    int x = 0;
    int y = 0;
};

/// The items of the pop-up menu mapped on screen, in order; none while no
/// menu is mapped.
std::vector<ShownMenuItem> shownMenuItems();

/// The centre, in screen coordinates, of the item titled `label` of the
/// pop-up menu on screen; nothing while no such menu is mapped.
inline std::optional<std::pair<int, int>> shownMenuItem(const std::string& label) {
    for (const auto& item : shownMenuItems()) {
        if (item.label == label) return std::make_pair(item.x, item.y);
    }
    return std::nullopt;
}

}  // namespace desktoptest
