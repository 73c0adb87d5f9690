#pragma once

#include "platform/controls/Control.h"
#include "platform/graphics/ScaledImageCache.h"

namespace plat {

class Image;

/// How an image view fits its image into its bounds.
enum class ImageScaling : int { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };

/// Shows an image, centred, scaled as `imageScaling` says.
class ImageView : public Control {
public:
    using Control::Control;

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    ImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(ImageScaling scaling);
    bool isEditable() const { return editable_; }
    void setEditable(bool on) { editable_ = on; }
    /// Where the image is drawn within the bounds.
    Rect imageRect() const;

    std::string className() const override { return "ImageView"; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    std::shared_ptr<Image> image_;
    ImageScaling scaling_ = ImageScaling::ProportionallyDown;
    bool editable_ = false;
    ScaledImageCache scaled_;
};

}  // namespace plat
