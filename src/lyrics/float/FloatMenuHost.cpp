/*
 * Loads menus by name through their controllers, keeps those controllers, and tracks the menu on
 * show. A show request first deals with the menu already visible, then fetches the wanted one,
 * places it and reveals it. Each menu gets a weak pointer back, through which its hide timer calls
 * hideWindow(); for that the host must be owned by a shared pointer.
 */
#include "lyrics/float/FloatMenuHost.h"

#include "lyrics/float/FloatMenuView.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/ViewController.h"

// Registering a name again leaves a controller that is already loaded in place.
void FloatMenuHost::addFloatCreatorName(const std::string& name) { creators_.try_emplace(name, nullptr); }

std::shared_ptr<FloatMenuView> FloatMenuHost::getMenuViewWithName(const std::string& name,
                                                                  const std::shared_ptr<plat::View>& parent) {
    // A name registered but not yet loaded falls through to loading, and so does one never
    // registered.
    if (const auto known = creators_.find(name); known != creators_.end() && known->second) {
        return std::dynamic_pointer_cast<FloatMenuView>(known->second->view());
    }
    const auto controller = plat::instantiateFromInterface<plat::ViewController>(name);
    if (!controller) return nullptr;
    auto menu = std::dynamic_pointer_cast<FloatMenuView>(controller->view());
    if (!menu) return nullptr;
    // Stored only once the view has proved to be a float menu, so a failed load is tried again on
    // the next request.
    creators_[name] = controller;
    menu->host = weak_from_this();
    menu->setHidden(true);
    if (parent) parent->addSubview(menu);
    return menu;
}

void FloatMenuHost::showFloatWindow(const std::string& name, const std::shared_ptr<plat::View>& parent,
                                    const std::shared_ptr<plat::View>& attachView, const plat::Point& point) {
    if (isWindowShowing()) {
        if (showingWindow_->name == name) {
            showingWindow_->animationShow(true, 0);
            return;
        }
        hideWindow();
    }
    // Comes after the hiding above, so an empty name closes a visible menu and opens nothing.
    if (name.empty()) return;
    const auto menu = getMenuViewWithName(name, parent);
    if (!menu) return;
    menu->attachView = attachView;
    menu->updatePositionWithPoint(point);
    menu->animationShow(true, 0);
    showingWindow_ = menu;
}

void FloatMenuHost::hideWindow() {
    if (!showingWindow_) return;
    showingWindow_->animationShow(false, 0);
    showingWindow_.reset();
}

bool FloatMenuHost::isWindowShowing() const { return showingWindow_ && !showingWindow_->isHidden(); }
