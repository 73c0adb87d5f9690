/*
 * Stores five settings on top of an ordinary View and hands each one back as it was set. The
 * setters only assign: none of them asks for layout or display, so changing a setting has no
 * effect on screen by itself.
 */
#pragma once

#include "platform/view/View.h"

#include <memory>

namespace plat {

class Image;

/// A blurred backdrop, recorded only: the material, blending, state and
/// emphasis are kept for their owner and nothing is drawn.
class VisualEffectView : public View {
public:
    // Both this and the enums below fix their numbers explicitly, so a cast to or from int keeps
    // its meaning even if the entries are reordered.
    enum class Material : int {
        AppearanceBased = 0,
        Light = 1,
        Dark = 2,
        Titlebar = 3,
        Selection = 4,
        Menu = 5,
        Popover = 6,
        Sidebar = 7,
        MediumLight = 8,
        UltraDark = 9,
    };
    enum class BlendingMode : int { BehindWindow = 0, WithinWindow = 1 };
    enum class State : int { FollowsWindowActiveState = 0, Active = 1, Inactive = 2 };

    using View::View;

    Material material() const { return material_; }
    void setMaterial(Material material) { material_ = material; }
    BlendingMode blendingMode() const { return blendingMode_; }
    void setBlendingMode(BlendingMode mode) { blendingMode_ = mode; }
    State state() const { return state_; }
    void setState(State state) { state_ = state; }
    bool isEmphasized() const { return emphasized_; }
    void setEmphasized(bool on) { emphasized_ = on; }
    const std::shared_ptr<Image>& maskImage() const { return maskImage_; }
    // The image is shared with the caller, not copied; nullptr, the initial value, means no mask.
    void setMaskImage(std::shared_ptr<Image> image) { maskImage_ = std::move(image); }

    std::string className() const override { return "VisualEffectView"; }

private:
    Material material_ = Material::AppearanceBased;
    BlendingMode blendingMode_ = BlendingMode::BehindWindow;
    State state_ = State::FollowsWindowActiveState;
    bool emphasized_ = false;
    std::shared_ptr<Image> maskImage_;
};

}  // namespace plat
