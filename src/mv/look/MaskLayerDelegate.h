#pragma once

#include "platform/layer/LayerDelegate.h"

/// Keeps the video's dim mask from animating: it covers or uncovers the
/// picture at once, and follows a resize without lagging behind it.
class MaskLayerDelegate final : public plat::LayerDelegate {
public:
    plat::ActionAnswer actionForLayer(plat::Layer& /*layer*/, const std::string& /*key*/) override {
        return plat::ActionAnswer::none();
    }
};
