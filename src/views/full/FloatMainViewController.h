#pragma once

#include "windows/CommonViewController.h"

#include <memory>

class PolymButton;

/// The controller of the floating strip's interface, with its lyric
/// button; it adds nothing to what every managed controller does.
///
/// Thread contract: main thread only.
class FloatMainViewController : public CommonViewController {
public:
    static constexpr const char* kInterfaceName = "FloatMainViewController";

    /// The interface "FloatMainViewController": the controller with its view.
    static void registerInterface();

    void loadView() override;

    /// Outlet, set by the interface.
    std::weak_ptr<PolymButton> lyricButton;
};
