#pragma once

#include "foundation/controls/PolymButton.h"

/// A `PolymButton` with a second set of images and alphas, used while its
/// state is not off (mixed included).
///
/// Thread contract: main thread only.
class PolymCheckBox : public PolymButton {
public:
    static std::shared_ptr<PolymCheckBox> create(const plat::Rect& frame);
    PolymCheckBox() = default;

    std::shared_ptr<plat::Image> selectNormalImage, selectHoverImage, selectDownImage, selectDisableImage;
    double selectedNormalAlpha = 0, selectedHoverAlpha = 0, selectedDownAlpha = 0, selectedDisableAlpha = 0;

    std::shared_ptr<plat::Image> changeImage() override;
    /// Shows `changeImage` even when it is none.
    void setState(int state) override;

    std::string className() const override { return "PolymCheckBox"; }

private:
    explicit PolymCheckBox(const plat::Rect& frame) : PolymButton(frame) {}
};
