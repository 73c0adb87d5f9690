#pragma once

#include "platform/view/Responder.h"

#include <memory>

namespace plat {

class ViewController;
class Window;

/// Owns a window and shows or closes it; `windowDidLoad` runs when the
/// window is set.
///
/// Thread contract: main thread only.
class WindowController : public Responder {
public:
    const std::shared_ptr<Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<Window> window);
    virtual void windowDidLoad() {}
    std::shared_ptr<ViewController> contentViewController() const;
    void setContentViewController(std::shared_ptr<ViewController> controller);
    /// Makes the window key and orders it front.
    void showWindow();
    void close();

private:
    std::shared_ptr<Window> window_;
};

}  // namespace plat
