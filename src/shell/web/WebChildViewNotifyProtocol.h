#pragma once

#include "platform/geometry/Geometry.h"

#include <string>

/// Follows the page's child areas (the video view).
class WebChildViewNotifyProtocol {
public:
    virtual ~WebChildViewNotifyProtocol() = default;
    /// The child's area changed; a zero rectangle when the areas were cleared.
    virtual void WebChildViewNotify(const std::string& child, const plat::Rect& rect) = 0;
};
