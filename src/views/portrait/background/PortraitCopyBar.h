#pragma once

#include <cstdint>
#include <memory>

namespace plat {
class Image;
class View;
}
class WindowManager;

/// While the page slides, a still picture of its bar stands in the main
/// view where the bar will be, so the bar's band does not slide: the lowest
/// points of the background under black at 0.5.
class PortraitCopyBar {
public:
    /// The copy goes into the main form that `windows` keeps.
    explicit PortraitCopyBar(WindowManager& windows) : windows_(windows) {}
    PortraitCopyBar(const PortraitCopyBar&) = delete;
    PortraitCopyBar& operator=(const PortraitCopyBar&) = delete;

    /// Puts the copy, `height` points from the top of `background`, into
    /// the main form's main view; `picture` is what it shows, else what
    /// the background's layer holds. Replaces a copy shown before.
    void show(std::int64_t height, const plat::View& background, const std::shared_ptr<plat::Image>& picture);
    void remove();
    const std::shared_ptr<plat::View>& view() const { return view_; }

private:
    static std::shared_ptr<plat::Image> draw(std::int64_t height, const plat::View& background,
                                             const std::shared_ptr<plat::Image>& picture);

    WindowManager& windows_;
    std::shared_ptr<plat::View> view_;
};
