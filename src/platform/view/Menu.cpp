/*
 * Keeps a menu's items, decides which of them are enabled, and turns a key press or a pop-up
 * choice into an action sent to a responder. Both routes run update() first, because matching and
 * picking rely on the enabled flags it leaves on the items. A key press then searches the tree of
 * submenus, while a pop-up asks the chooser, which all menus share, and hands its answer to
 * pick().
 */
#include "platform/view/Menu.h"

#include "platform/runloop/RunLoop.h"
#include "platform/view/Responder.h"
#include "platform/view/View.h"

#include <algorithm>

namespace plat {

namespace {

Menu::Chooser& chooser() {
    static Menu::Chooser current;
    return current;
}

constexpr unsigned kKeyModifiers = kShiftKeyMask | kControlKeyMask | kOptionKeyMask | kCommandKeyMask;

bool keyMatches(const MenuItem& item, const Event& event) {
    // An item that names a key code is matched by that alone; its characters are no fallback.
    if (item.keyEquivalentKeyCode() != MenuItem::kNoKeyCode) return item.keyEquivalentKeyCode() == event.keyCode;
    // Without the empty check, an item with no key equivalent would match an event that carries no
    // characters.
    return !item.keyEquivalent().empty() && item.keyEquivalent() == event.characters;
}

}  // namespace

void Menu::setChooser(Chooser c) { chooser() = std::move(c); }

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    if (item) items_.push_back(std::move(item));
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, std::size_t index) {
    if (!item) return;
    // An index past the end appends: with 3 items, index 10 becomes 3.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
}

void Menu::removeItem(const MenuItem& item) {
    std::erase_if(items_, [&](const auto& i) { return i.get() == &item; });
}

std::shared_ptr<MenuItem> Menu::itemWithTag(int tag) const {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i->tag() == tag; });
    return it == items_.end() ? nullptr : *it;
}

void Menu::update() {
    for (const auto& item : items_) {
        // Comes before the skip below, so that the submenu of an item without an action is still
        // validated.
        if (item->submenu()) item->submenu()->update();
        // Skipped items keep the flag they have, so one set by hand survives on an item without an
        // action.
        if (!autoenables_ || item->isSeparator() || item->action().empty()) continue;
        auto target = item->target();
        if (!target) target = targetForAction(item->action());
        bool enabled = target && target->respondsToAction(item->action());
        // The validator can only refuse: it is not asked when the target does not answer the
        // action.
        if (const auto validator = std::dynamic_pointer_cast<MenuItemValidation>(target); enabled && validator) {
            enabled = validator->validateMenuItem(*item);
        }
        item->setEnabled(enabled);
    }
}

bool Menu::performKeyEquivalent(const Event& event) {
    if (event.type != EventType::KeyDown) return false;
    update();  // validates the submenus too
    return performValidatedKeyEquivalent(event);
}

bool Menu::performValidatedKeyEquivalent(const Event& event) {
    for (const auto& item : items_) {
        if (item->isHidden()) continue;
        if (item->submenu() && item->submenu()->performValidatedKeyEquivalent(event)) return true;
        if (!item->isEnabled() || !keyMatches(*item, event)) continue;
        // The four modifiers must match exactly: Command-Shift does not trigger an item that asks
        // for Command. Other bits of the event are masked out first.
        if ((event.modifierFlags & kKeyModifiers) != item->keyEquivalentModifierMask()) continue;
        return sendAction(item->action(), item->target(), item.get());
    }
    return false;
}

bool Menu::popUpMenuPositioningItem(const std::shared_ptr<MenuItem>&, const Point& location, View* view) {
    lastLocation_ = view ? view->convertPointToView(location, nullptr) : location;
    return runPopUp();
}

bool Menu::popUpContextMenu(const Event& event, View*) {
    lastLocation_ = event.locationInWindow;
    return runPopUp();
}

bool Menu::runPopUp() {
    update();
    // The menu tracks in its own mode: timers of the event-tracking mode
    // run, default-mode ones wait.
    RunLoop::main().runInMode(RunLoopMode::EventTracking, std::chrono::nanoseconds(0), false);
    const auto picked = chooser() ? chooser()(*this) : nullptr;
    return picked && pick(*picked);
}

// True means the item could be picked, not that someone answered its action: the result of
// sendAction() is dropped.
bool Menu::pick(const MenuItem& item) {
    if (!item.isEnabled() || item.isSeparator()) return false;
    sendAction(item.action(), item.target(), &item);
    return true;
}

}  // namespace plat
