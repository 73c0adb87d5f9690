#pragma once

#include "platform/graphics/Color.h"
#include "platform/view/View.h"

#include <memory>
#include <optional>

namespace plat {
class Image;
class ImageView;
}  // namespace plat

class BGButton;

/// Hears which swatch was clicked.
class BGButtonDelegate {
public:
    virtual ~BGButtonDelegate() = default;
    virtual void colorSelected(BGButton& button) = 0;
};

/// A colour swatch (a plain view, not a control): a background colour per
/// state under a cover image, and a delegate told of clicks.
///
/// Thread contract: main thread only.
class BGButton : public plat::View {
public:
    static std::shared_ptr<BGButton> create(const plat::Rect& frame);
    /// The path of swatches made from an interface file: the set-up follows
    /// at `awakeFromNib`.
    BGButton() = default;

    std::weak_ptr<BGButtonDelegate> delegate;

    bool isSelected() const { return selected_; }
    bool isEnabled() const { return enabled_; }
    bool isHover() const { return hover_; }
    bool isDown() const { return down_; }
    // These mark the swatch for display.
    void setHover(bool hover);
    void setDown(bool down);
    void setSelected(bool selected);
    void setNormalColor(std::optional<plat::Color> color);
    // These show at the next redraw.
    void setHoverColor(std::optional<plat::Color> color) { hoverColor_ = std::move(color); }
    void setDownColor(std::optional<plat::Color> color) { downColor_ = std::move(color); }
    void setDisableColor(std::optional<plat::Color> color) { disableColor_ = std::move(color); }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setCoverImage(std::shared_ptr<plat::Image> image) { coverImage_ = std::move(image); }
    void setSelectedCoverImage(std::shared_ptr<plat::Image> image) { selectedCoverImage_ = std::move(image); }

    /// The colour of the current state: disabled, pressed, hover, selected
    /// (the pressed colour), normal.
    const std::optional<plat::Color>& stateColor() const;
    /// Shows the state's colour and cover image.
    void redraw();
    /// Shows `color` on the background view; none changes nothing.
    void setBackgroundColor(const std::optional<plat::Color>& color);

    const std::shared_ptr<plat::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<plat::ImageView>& coverImageView() const { return coverImageView_; }

    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;
    void awakeFromNib() override { _innerInit(); }
    void mouseEntered(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;
    void mouseDown(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;

    std::string className() const override { return "BGButton"; }

private:
    explicit BGButton(const plat::Rect& frame) : View(frame) {}
    void _innerInit();

    bool selected_ = false;
    bool enabled_ = true;
    bool hover_ = false;
    bool down_ = false;
    std::shared_ptr<plat::Image> coverImage_, selectedCoverImage_;
    std::optional<plat::Color> normalColor_, hoverColor_, downColor_, disableColor_;
    std::shared_ptr<plat::View> backgroundView_;
    std::shared_ptr<plat::ImageView> coverImageView_;
};
