/*
 * Activates the application, orders the chosen window out and back to the front, and keeps the
 * reason in pSource_ while this runs. With neither a controller nor an open window, just the
 * application is activated.
 */
#include "windows/ZQAppActivate.h"

#include "platform/view/Application.h"
#include "platform/view/View.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

ZQAppActivate& ZQAppActivate::shared() {
    static ZQAppActivate instance;
    return instance;
}

void ZQAppActivate::activateAppFromViewController(const std::shared_ptr<plat::ViewController>& controller,
                                                  bool needMakeKey, std::uint64_t source) {
    auto& app = plat::Application::shared();
    std::shared_ptr<plat::Window> window;
    if (controller) {
        window = controller->view()->window();
    } else if (const auto windows = app.windows(); !windows.empty()) {
        window = windows.front();
    }
    // Returns before pSource_ is set, so a request that does nothing leaves no reason behind.
    if (source == kSourceReopen || source == kSourceStatusBarShowMain) {
        if (app.isActive() || !window || !window->isVisible()) return;
    }
    pSource_ = source;
    app.activateIgnoringOtherApps(true);
    if (window) {
        window->orderOut();
        if (needMakeKey) {
            window->makeKeyAndOrderFront();
        } else {
            window->orderFront();
        }
    }
    app.activateIgnoringOtherApps(false);
    // Cleared last, after the second activation call, so notifications sent during either call
    // still see the reason.
    pSource_ = 0;
}
