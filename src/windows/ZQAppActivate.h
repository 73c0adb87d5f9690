#pragma once

#include <cstdint>
#include <memory>

namespace plat {
class ViewController;
}

/// Brings the application and a window to the front, and says why while it
/// does: code that runs during the activation (window and application
/// notifications) reads a non-zero `source` and knows the activation was
/// the program's own.
///
/// Thread contract: main thread only.
class ZQAppActivate {
public:
    /// Why the application is brought forward.
    enum Source : std::uint64_t {
        kSourceStatusBarReactivate = 0,
        kSourceReopen = 1,
        kSourceStatusBarShowMain = 2,
        kSourceWindowRegistry = 3,
        kSourceURLEvent = 4,
    };

    static ZQAppActivate& shared();

    /// The window is the controller's, or with no controller the
    /// application's first window. A reopen or show-main request acts only
    /// while the application is inactive and the window visible.
    void activateAppFromViewController(const std::shared_ptr<plat::ViewController>& controller, bool needMakeKey,
                                       std::uint64_t source);

    /// The reason of the activation in progress; 0 when none.
    std::uint64_t source() const { return pSource_; }
    std::uint64_t pSource() const { return pSource_; }

private:
    std::uint64_t pSource_ = 0;
};
