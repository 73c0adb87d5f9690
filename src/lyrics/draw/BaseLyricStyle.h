#pragma once

#include "lyrics/draw/LyricAttributes.h"

#include "platform/geometry/Geometry.h"

#include <memory>
#include <optional>
#include <vector>

/// One contribution to the look of lyric text: attribute names and, for a
/// text box, their values position for position. Either answer may be
/// nothing, and then the style adds nothing. The base answers nothing.
///
/// Thread contract: main thread only.
class BaseLyricStyle {
public:
    BaseLyricStyle() = default;
    BaseLyricStyle(const BaseLyricStyle&) = delete;
    BaseLyricStyle& operator=(const BaseLyricStyle&) = delete;
    virtual ~BaseLyricStyle() = default;

    virtual std::optional<LyricAttributeKeys> getAttributeKeys() const { return std::nullopt; }
    /// `size` is the text box in points; only a colour style reads it or
    /// `played`, and it remembers the height of the gradient it makes.
    virtual std::optional<LyricAttributeValues> getAttributeValues(plat::Size /*size*/, bool /*played*/) {
        return std::nullopt;
    }
};

/// The styles of one style name, applied in order.
using LyricStyleList = std::vector<std::shared_ptr<BaseLyricStyle>>;
