#pragma once

#include "foundation/controls/PolymButton.h"

#include <memory>

/// An icon button whose `progressImage` replaces its icon from the bottom
/// up in proportion to `current` ÷ `max`. Its space is not flipped: the
/// progress band starts at the bottom edge.
///
/// Thread contract: main thread only.
class SimpleProgressButton : public PolymButton {
public:
    static std::shared_ptr<SimpleProgressButton> create(const plat::Rect& frame);
    SimpleProgressButton() = default;

    std::shared_ptr<plat::Image> progressImage;

    long max() const { return max_; }
    void setMax(long max);
    long current() const { return current_; }
    /// Values past `max` show full and below 0 empty.
    void setCurrent(long current);
    /// The bottom band that shows `progressImage`.
    const plat::Rect& maskRect() const { return maskRect_; }
    /// The rest above it, which shows the current image.
    const plat::Rect& forMaskRect() const { return forMaskRect_; }

    bool isFlipped() const override { return false; }
    /// Pressed, it draws as a `PolymButton`, without the progress.
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;
    void awakeFromNib() override;

    std::string className() const override { return "SimpleProgressButton"; }

private:
    explicit SimpleProgressButton(const plat::Rect& frame) : PolymButton(frame) {}
    void _innerUpdateBounds();

    long max_ = 0;
    long current_ = 0;
    plat::Rect maskRect_;
    plat::Rect forMaskRect_;
};
