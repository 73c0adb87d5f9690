#pragma once

#include "platform/controls/Button.h"

#include <memory>

namespace plat {
class Image;
}

/// The interface's icon button: one image per interaction state (normal,
/// hover, pressed, disabled). This holds the state that picks the image;
/// the drawing, the title and the pointer tracking are still to come.
///
/// Thread contract: main thread only.
class PolymButton : public plat::Button {
public:
    using plat::Button::Button;

    std::shared_ptr<plat::Image> normalImage, hoverImage, downImage, disableImage;

    bool hover() const { return hover_; }
    void setHover(bool hover) { hover_ = hover; }
    bool down() const { return down_; }
    void setDown(bool down) { down_ = down; }

    /// The image of the current state: disabled, pressed, hover, normal.
    virtual std::shared_ptr<plat::Image> changeImage() const;
    /// Shows `changeImage` unless it is none.
    virtual void updateImage();

    /// Each refreshes the image after the change.
    virtual void setState(int state);
    void setEnabled(bool on);
    void setHidden(bool hidden);

protected:
    std::shared_ptr<plat::Image> pick(const std::shared_ptr<plat::Image>& disabled,
                                      const std::shared_ptr<plat::Image>& pressed,
                                      const std::shared_ptr<plat::Image>& hovered,
                                      const std::shared_ptr<plat::Image>& normal) const;

private:
    bool hover_ = false;
    bool down_ = false;
};

/// A `PolymButton` with a second set of images for the on state.
class PolymCheckBox : public PolymButton {
public:
    using PolymButton::PolymButton;

    std::shared_ptr<plat::Image> selectNormalImage, selectHoverImage, selectDownImage, selectDisableImage;

    std::shared_ptr<plat::Image> changeImage() const override;
    /// Shows `changeImage` even when it is none.
    void setState(int state) override;
};

/// A `PolymButton` whose images are strips of `statusCount` frames; the
/// status index picks the frame.
class StatusButton : public PolymButton {
public:
    using PolymButton::PolymButton;

    std::size_t statusCount() const { return statusCount_; }
    void setStatusCount(std::size_t count) { statusCount_ = count; }
    std::size_t statusIndex() const { return statusIndex_; }
    void setStatusIndex(std::size_t index);

private:
    std::size_t statusCount_ = 1;
    std::size_t statusIndex_ = 0;
};
