#pragma once

#include "foundation/controls/PolymButton.h"

#include <cstddef>

/// A `PolymButton` whose state images are strips of `statusCount` frames of
/// equal width side by side; `statusIndex` picks the frame shown.
///
/// Thread contract: main thread only.
class StatusButton : public PolymButton {
public:
    static std::shared_ptr<StatusButton> create(const plat::Rect& frame);
    StatusButton() = default;

    std::size_t statusCount() const { return statusCount_; }
    /// Only stores: the next index or state change shows it.
    void setStatusCount(std::size_t count) { statusCount_ = count; }
    std::size_t statusIndex() const { return statusIndex_; }
    void setStatusIndex(std::size_t index);

    /// The frame of the state's strip, without alpha. A count of 0 or an
    /// index at or past it has no frame: the image shown stays.
    std::shared_ptr<plat::Image> changeImage() override;
    void awakeFromNib() override;

    std::string className() const override { return "StatusButton"; }

private:
    explicit StatusButton(const plat::Rect& frame) : PolymButton(frame) {}

    std::size_t statusCount_ = 1;
    std::size_t statusIndex_ = 0;
};
