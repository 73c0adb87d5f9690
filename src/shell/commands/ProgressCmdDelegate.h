#pragma once

#include "platform/value/Value.h"
#include "platform/view/View.h"

#include <memory>
#include <string_view>

/// What a page command may do to the page host that received it: reach
/// its views and carry the page's geometry down to its web view.
///
/// Thread contract: main thread only.
class ProgressCmdDelegate {
public:
    virtual ~ProgressCmdDelegate() = default;
    /// The view that hosts the page.
    virtual std::shared_ptr<plat::View> hostView() = 0;
    /// A point in page coordinates (from the top) in host-view coordinates.
    virtual plat::Point changePoint(const plat::Point& point) const = 0;
    /// "transparent", "transparent.<child>" or "content"; other names do nothing.
    virtual void setRectForView(std::string_view name, const plat::Rect& rect) = 0;
    virtual void clearAllViewRect() = 0;
    /// Entries {"type": "back" | "forward", "state": boolean}.
    virtual void viewState(const plat::Value& states) = 0;
};

/// Follows the page's child areas (the video view).
class WebChildViewNotifyProtocol {
public:
    virtual ~WebChildViewNotifyProtocol() = default;
    /// The child's area changed; a zero rectangle when the areas were cleared.
    virtual void WebChildViewNotify(const std::string& child, const plat::Rect& rect) = 0;
};
