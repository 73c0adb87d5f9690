#pragma once

#include "platform/value/Value.h"
#include "platform/view/Window.h"

#include <cstdint>
#include <memory>
#include <string>

class CommonViewController;

/// What a page asks of a window or view it shows (command 11/1 "options").
struct PageWindowOptions {
    static constexpr std::uint64_t kCloseButton = 2;
    static constexpr std::uint64_t kMiniButton = 4;
    static constexpr std::uint64_t kFullScreenButton = 8;

    int level = plat::kNormalWindowLevel;
    std::int64_t width = 0;
    std::int64_t height = 0;
    /// The parent's native name.
    std::string parent;
    /// A page window: it shows the page under "address".
    bool hasUrl = false;
    /// The title-bar buttons, in the bits above.
    std::uint64_t buttons = 0;
    /// What the controller is loaded with.
    plat::Value loadParams = plat::Value::mutableDictionary();

    /// A size counts only when both sides are positive.
    bool hasSize() const { return width > 0 && height > 0; }
};

/// The title-bar buttons of a content window and the level of any window;
/// a normal level follows the window of the registered `parent` controller.
void setWindowKind(plat::Window& window, const PageWindowOptions& options, const CommonViewController* parent);
/// Sets the asked size, keeping the origin; a page window that may not go
/// full screen is fixed at that size.
void setWindowSize(plat::Window& window, const PageWindowOptions& options);
