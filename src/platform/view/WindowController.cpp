/*
 * Forwards window requests to the window it shares ownership of, and each call quietly does
 * nothing, or returns nullptr, while no window is set.
 */
#include "platform/view/WindowController.h"

#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

namespace plat {

void WindowController::setWindow(std::shared_ptr<Window> window) {
    window_ = std::move(window);
    // The hook runs after the store, so an override can use window(); clearing with nullptr skips
    // it.
    if (window_) windowDidLoad();
}

std::shared_ptr<ViewController> WindowController::contentViewController() const {
    return window_ ? window_->contentViewController() : nullptr;
}

void WindowController::setContentViewController(std::shared_ptr<ViewController> controller) {
    if (window_) window_->setContentViewController(std::move(controller));
}

void WindowController::showWindow() {
    if (window_) window_->makeKeyAndOrderFront();
}

void WindowController::close() {
    if (window_) window_->close();
}

}  // namespace plat
