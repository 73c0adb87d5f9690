#pragma once

#include "platform/view/View.h"

#include <string>

namespace plat {
class ScrollView;
}

/// The wide document view of the lyric search window's scroll view: one
/// lyric preview per page, side by side, one page as wide as the scroll
/// view. It remembers the page offset and glides its own bounds to a page;
/// the wheel does not scroll it.
///
/// Thread contract: main thread only.
class LyricContainerView : public plat::View {
public:
    /// How long the glide to a page takes, a single-precision 0.23 as the
    /// glide has always been timed.
    static constexpr float kScrollSeconds = 0.23f;

    using View::View;

    double offsetX() const { return offsetX_; }
    void setOffsetX(double offsetX) { offsetX_ = offsetX; }

    /// One page on, while a page is left beyond the one shown.
    void next();
    /// One page back, while not on the first.
    void previous();
    /// Back to the first page's offset without moving.
    void reset() { offsetX_ = 0; }
    /// Glides the scroll view's document bounds to `x`.
    void scrollToXPosition(float x);

    void scrollWheel(const plat::Event& /*event*/) override {}
    std::string className() const override { return "LyricContainerView"; }

private:
    std::shared_ptr<plat::ScrollView> enclosingScrollView() const;
    /// The scroll view's frame width; 0 outside one.
    double pageWidth() const;

    double offsetX_ = 0;
};
