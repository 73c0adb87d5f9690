#pragma once

#include <string>

namespace plat {

/// One item of a menu, headless: what the program reads and sets on it.
/// Main thread only, like the menus that hold it.
class MenuItem {
public:
    enum class State { Off, On };

    explicit MenuItem(std::string title = {}, int tag = 0) : title_(std::move(title)), tag_(tag) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    int tag() const { return tag_; }
    State state() const { return state_; }
    void setState(State state) { state_ = state; }

private:
    std::string title_;
    int tag_;
    State state_ = State::Off;
};

}  // namespace plat
