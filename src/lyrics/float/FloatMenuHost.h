#pragma once

#include "platform/geometry/Geometry.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace plat {
class View;
class ViewController;
}  // namespace plat

class FloatMenuView;

/// Makes float menus by interface name, keeps one of each for its own
/// lifetime, and shows at most one of them at a time.
///
/// Thread contract: main thread only.
class FloatMenuHost : public std::enable_shared_from_this<FloatMenuHost> {
public:
    /// Registers a name; its menu is still made on first request.
    void addFloatCreatorName(const std::string& name);
    bool isRegistered(std::string_view name) const { return creators_.find(name) != creators_.end(); }

    /// The menu of that name, made on first use from its interface, hidden
    /// and added to `parent`; nullptr when the interface makes no float menu.
    std::shared_ptr<FloatMenuView> getMenuViewWithName(const std::string& name,
                                                       const std::shared_ptr<plat::View>& parent);
    /// Hides a menu of another name, then shows this one with its top-right
    /// corner at `point` (in `parent`'s coordinates). The menu already
    /// showing under this name only loses a pending hide. An empty or
    /// unknown name opens nothing.
    void showFloatWindow(const std::string& name, const std::shared_ptr<plat::View>& parent,
                         const std::shared_ptr<plat::View>& attachView, const plat::Point& point);
    void hideWindow();
    bool isWindowShowing() const;
    const std::shared_ptr<FloatMenuView>& getShowWindow() const { return showingWindow_; }

private:
    std::shared_ptr<FloatMenuView> showingWindow_;
    /// A registered name maps to nothing until its controller is loaded.
    std::map<std::string, std::shared_ptr<plat::ViewController>, std::less<>> creators_;
};
