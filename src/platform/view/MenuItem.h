#pragma once

#include "platform/value/Value.h"
#include "platform/view/Event.h"

#include <memory>
#include <string>

namespace plat {

class Menu;
class Responder;

/// One item of a menu, headless: what the program reads and sets on it.
/// The target is held weakly; with none, the action goes to the responder
/// chain of the key window. Main thread only, like the menus that hold it.
class MenuItem : public Object {
public:
    enum class State { Off, On };

    explicit MenuItem(std::string title = {}, int tag = 0) : title_(std::move(title)), tag_(tag) {}
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    State state() const { return state_; }
    void setState(State state) { state_ = state; }

    std::shared_ptr<Responder> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<Responder>& target) { target_ = target; }
    const std::string& action() const { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool on) { hidden_ = on; }
    bool isSeparator() const { return separator_; }
    const std::shared_ptr<Menu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> menu) { submenu_ = std::move(menu); }
    /// The key, as its characters, and the modifiers it needs.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    /// The virtual key code the key equivalent matches instead of its
    /// characters, or `kNoKeyCode`: keys such as the arrows and the function
    /// keys type no character, or one that several keys share.
    static constexpr int kNoKeyCode = -1;
    int keyEquivalentKeyCode() const { return keyCode_; }
    void setKeyEquivalentKeyCode(int code) { keyCode_ = code; }
    unsigned keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(unsigned mask) { keyMask_ = mask; }

private:
    std::string title_;
    int tag_;
    State state_ = State::Off;
    std::weak_ptr<Responder> target_;
    std::string action_;
    bool enabled_ = true;
    bool hidden_ = false;
    bool separator_ = false;
    std::shared_ptr<Menu> submenu_;
    std::string keyEquivalent_;
    int keyCode_ = kNoKeyCode;
    unsigned keyMask_ = kCommandKeyMask;
};

inline std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

}  // namespace plat
