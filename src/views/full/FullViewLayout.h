#pragma once

#include "platform/value/Value.h"

#include <memory>

class FullView;

/// The short control bar's interface: the bar with its six buttons, their
/// pictures and the outlets, the buttons sending their actions to the
/// owner. The bar draws no background: the page shades the strip behind it.
struct FullViewLayout {
    static constexpr double kWidth = 360;
    static constexpr double kHeight = 56;
    static constexpr double kButton = 32;
    /// The play modes the mode button has a picture for.
    static constexpr std::size_t kPlayModes = 3;

    static std::shared_ptr<FullView> make(const plat::ObjectRef& owner);
};
