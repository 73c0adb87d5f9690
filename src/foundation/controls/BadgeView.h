#pragma once

#include "platform/graphics/Image.h"
#include "platform/view/View.h"

#include <memory>
#include <optional>
#include <string>

/// A small badge (a comment count) whose text is rendered into a bitmap at
/// the screen's scale and shown as its layer's contents.
///
/// Thread contract: main thread only.
class BadgeView : public plat::View {
public:
    /// The badge's family, at 9 points; where it is not installed the
    /// system's nearest family draws it.
    static constexpr const char* kFontFamily = "PingFang SC";
    static constexpr double kFontSize = 9;

    explicit BadgeView(const plat::Rect& frame = {});

    const std::optional<std::string>& badgeValue() const { return badgeValue_; }
    /// A value shows as the new image; nothing keeps the last one.
    void setBadgeValue(std::optional<std::string> value);
    /// The value in white at (0, 0) in a bitmap of the bounds at the
    /// screen's scale; nothing for a view of no pixels.
    std::shared_ptr<plat::Image> drawText() const;

    std::string className() const override { return "BadgeView"; }

private:
    std::optional<std::string> badgeValue_;
};
