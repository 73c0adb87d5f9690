#pragma once

#include <string_view>

/// The mini player's controller as the shell sees it: the name it is
/// registered under in the window registry.
class MiniViewController {
public:
    MiniViewController() = delete;
    static constexpr std::string_view name() { return "MiniView"; }
};
