#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/view/MenuItem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class View;

/// A menu of items. Headless, a pop-up runs one nested pass of the main
/// loop in event-tracking mode and asks the chooser the test installed which
/// item the user picks; the default chooser dismisses.
///
/// Thread contract: main thread only.
class Menu : public Object {
public:
    /// Answers the item picked from a popped-up menu, or nullptr to dismiss.
    using Chooser = std::function<std::shared_ptr<MenuItem>(Menu&)>;

    explicit Menu(std::string title = {}) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    void addItem(std::shared_ptr<MenuItem> item);
    void insertItem(std::shared_ptr<MenuItem> item, std::size_t index);
    void removeItem(const MenuItem& item);
    void removeAllItems() { items_.clear(); }
    std::shared_ptr<MenuItem> itemWithTag(int tag) const;
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool on) { autoenables_ = on; }

    /// With auto-enabling, enables each item whose action someone answers
    /// and whose target (a responder that validates) agrees.
    void update();
    /// Sends the action of the first enabled, visible item (submenus
    /// included) whose key equivalent matches a key-down, by key code where
    /// the item names one, else by characters; true when one did.
    bool performKeyEquivalent(const Event& event);
    /// Pops up at `location` in `view`'s coordinates; true when an item was
    /// picked, its action already sent.
    bool popUpMenuPositioningItem(const std::shared_ptr<MenuItem>& item, const Point& location, View* view);
    /// Pops up as the context menu of `view` for `event`.
    bool popUpContextMenu(const Event& event, View* view);
    /// Sends the action of `item` as picking it from a pop-up does; false,
    /// and nothing sent, for a disabled item or a separator.
    static bool pick(const MenuItem& item);
    /// Where the last pop-up appeared, in window coordinates (tests).
    const Point& lastPopUpLocation() const { return lastLocation_; }

    static void setChooser(Chooser chooser);

private:
    /// `performKeyEquivalent` once `update` has run for the whole tree.
    bool performValidatedKeyEquivalent(const Event& event);
    bool runPopUp();

    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    bool autoenables_ = true;
    Point lastLocation_;
};

/// Validates the menu items it is the target of (a responder may also be one).
class MenuItemValidation {
public:
    virtual ~MenuItemValidation() = default;
    virtual bool validateMenuItem(const MenuItem& item) = 0;
};

}  // namespace plat
