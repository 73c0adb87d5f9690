#pragma once

#include "lyrics/view/LayerLayout.h"

/// Shows the playing line of every shown lyric type, stacked around the
/// middle of the view with the first type on top.
class OneLineLayerLayout : public LayerLayout {
public:
    void updateLayout() override;
    std::uint64_t getLayoutMaxCount() const override { return 4; }

    LineAlignment lineLayoutType() const { return lineLayoutType_; }
    void setLineLayoutType(LineAlignment alignment) { lineLayoutType_ = alignment; }

private:
    LineAlignment lineLayoutType_ = LineAlignment::Centre;
};
