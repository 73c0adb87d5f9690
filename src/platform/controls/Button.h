#pragma once

#include "platform/controls/ButtonCell.h"
#include "platform/controls/Control.h"

#include <memory>
#include <string>

namespace plat {

class Image;

/// Where a button's image sits: none, only the image, left or right of the title.
enum class ImagePosition : int { NoImage = 0, ImageOnly = 1, ImageLeft = 2, ImageRight = 3 };

/// A push button, toggle or check box. The callers draw its look; the kit
/// keeps its state: highlighted while pressed, and on a release inside a
/// toggle or check box flips its state before the action is sent.
class Button : public Control {
public:
    enum class Type { Push, Toggle, CheckBox };
    static constexpr int kStateOff = 0;
    static constexpr int kStateOn = 1;
    static constexpr int kStateMixed = -1;

    using Control::Control;

    std::string title() const { return cell_->attributedTitle().string(); }
    /// Plain text; the attributes of an earlier attributed title go.
    void setTitle(std::string title);
    const AttributedString& attributedTitle() const { return cell_->attributedTitle(); }
    void setAttributedTitle(AttributedString title);
    const Font& font() const { return cell_->font(); }
    void setFont(Font font);
    const std::shared_ptr<ButtonCell>& cell() const { return cell_; }
    /// The new cell takes over the title and the font.
    void setCell(std::shared_ptr<ButtonCell> cell);
    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
    const std::shared_ptr<Image>& alternateImage() const { return alternateImage_; }
    void setAlternateImage(std::shared_ptr<Image> image) { alternateImage_ = std::move(image); }
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position) { imagePosition_ = position; }
    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    Type buttonType() const { return type_; }
    void setButtonType(Type type) { type_ = type; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool on) { bordered_ = on; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }

    void performClick() override;
    bool acceptsFirstResponder() const override { return false; }
    /// Draws the title in the cell's title rectangle; the look is the caller's.
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

protected:
    void trackPress(const Event& event) override;
    void trackDrag(const Event& event) override;
    void trackRelease(const Event& event, bool inside) override;

private:
    void advanceState();

    std::shared_ptr<ButtonCell> cell_ = std::make_shared<ButtonCell>();
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> alternateImage_;
    ImagePosition imagePosition_ = ImagePosition::NoImage;
    int state_ = kStateOff;
    Type type_ = Type::Push;
    bool bordered_ = true;
    bool highlighted_ = false;
    std::string keyEquivalent_;
};

}  // namespace plat
