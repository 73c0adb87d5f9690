#pragma once

#include "lyrics/view/LayerLayout.h"

#include <memory>

class LyricView;

/// Karaoke style: lines take turns in two rows, the second (lower) row
/// first, starting again there after every pause long enough for the hint,
/// which counts down above the line it precedes.
class DoubleLayerLayout : public LayerLayout {
public:
    /// Horizontal schemes of the rows (`type`).
    enum class RowAlignment : std::int64_t {
        Left = 0,
        Right = 1,
        Centre = 2,
        /// Second row right, first row left.
        SecondRight = 3,
        /// Second row left, first row right.
        SecondLeft = 4,
    };

    /// Vertical schemes of the rows (`verType`), in the view's coordinates
    /// from the bottom.
    enum class RowPlacement : std::uint64_t {
        /// The second row on the bottom edge, the first under the top edge.
        Edges = 0,
        /// The rows either side of the middle.
        Middle = 1,
        /// Both rows in the upper half, the first under the top edge.
        UpperHalf = 2,
        /// The second row 42 points up, the first a font size above it.
        NearBottom = 3,
    };

    void updateLayout() override;
    std::uint64_t getLayoutMaxCount() const override { return 8; }

    /// Whether `line` goes in the second row; false for a negative index.
    bool isSecondLine(std::int64_t line) const;

    RowAlignment type() const { return type_; }
    void setType(RowAlignment type) { type_ = type; }
    RowPlacement verType() const { return verType_; }
    void setVerType(RowPlacement type) { verType_ = type; }
    /// Read for its font size only.
    void setLyricView(const std::shared_ptr<LyricView>& view) { lyricView_ = view; }

private:
    void layOut(std::int64_t line, bool second, std::int64_t tick);
    double rowBaseY(bool second, double count, double firstHeight) const;
    double fontSize() const;

    RowAlignment type_ = RowAlignment::Left;
    RowPlacement verType_ = RowPlacement::Edges;
    std::weak_ptr<LyricView> lyricView_;
};
