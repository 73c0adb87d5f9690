#pragma once

#include "platform/controls/ButtonCell.h"

/// A button cell whose title sits one point higher than the standard one.
class ZQButtonCell : public plat::ButtonCell {
public:
    plat::Rect titleRectForBounds(const plat::Rect& bounds) const override;
};
