#pragma once

#include "platform/view/Window.h"

/// The About window: 380 × 280 points of content that cannot be resized,
/// titled after the About item, a title bar with a close button only.
///
/// Thread contract: main thread only.
class ZQAboutWindow final : public plat::Window {
public:
    static constexpr plat::Size kContentSize{380, 280};
    static constexpr unsigned kStyleMask = plat::kWindowStyleTitled | plat::kWindowStyleClosable;

    ZQAboutWindow() : Window({{0, 0}, kContentSize}, kStyleMask) {}
    ~ZQAboutWindow() override;

    /// Sets the title, the style and the fixed size.
    void awakeFromNib() override;
};
