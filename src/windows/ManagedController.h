#pragma once

#include <functional>

/// A managed view controller's window, as the application delegate handles it.
class ManagedController {
public:
    virtual ~ManagedController() = default;
    virtual bool isWindowVisible() const = 0;
    virtual bool isWindowMiniaturized() const = 0;
    /// Shows the window; the handler, when given, once it is shown.
    virtual void showWithHandler(std::function<void()> handler) = 0;
};
