#pragma once

#include "platform/controls/TextField.h"

/// A label styled as a red badge: white 12-point text on red, with
/// rounded corners; neither editable nor selectable.
///
/// Thread contract: main thread only.
class BadgeTextField : public plat::TextField {
public:
    static constexpr double kFontSize = 12;
    static constexpr double kCornerRadius = 4.0;

    explicit BadgeTextField(const plat::Rect& frame = {});

    std::string className() const override { return "BadgeTextField"; }
};
