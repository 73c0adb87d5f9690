#pragma once

#include "shell/web/TransparentWebView.h"

#include <functional>
#include <memory>

/// What the main window shows while it is in full screen, told of each
/// step of a full-screen transition by the main form. `ExitMaxMode` ends by
/// running the exit callback when one is set.
///
/// Thread contract: main thread only.
class MaxShowController {
public:
    using ExitMaxCallback = std::function<void()>;
    using Maker = std::function<std::shared_ptr<MaxShowController>(const std::shared_ptr<TransparentPageView>& webView)>;

    virtual ~MaxShowController() = default;

    /// One for the main form's page, made by the installed maker; while none
    /// is installed, a stand-in that logs each step.
    static std::shared_ptr<MaxShowController> initWithWebView(const std::shared_ptr<TransparentPageView>& webView);
    /// Installs the maker of later presentations; nullptr goes back to the stand-in.
    static void setMaker(Maker maker);

    virtual void WillEnterMaxMode() = 0;
    virtual void EnterMaxMode() = 0;
    virtual void WillExitMaxMode() = 0;
    virtual void ExitMaxMode() = 0;
    virtual void setExitMaxCallback(ExitMaxCallback callback) = 0;
};
