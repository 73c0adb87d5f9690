#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/value/Value.h"

#include <memory>

namespace plat {

class Responder;

/// Option bits of a tracking area, with the numbers callers combine.
enum TrackingAreaOptions : unsigned {
    kTrackingMouseEnteredAndExited = 0x01,
    kTrackingMouseMoved = 0x02,
    kTrackingCursorUpdate = 0x04,
    kTrackingActiveWhenFirstResponder = 0x10,
    kTrackingActiveInKeyWindow = 0x20,
    kTrackingActiveInActiveApp = 0x40,
    kTrackingActiveAlways = 0x80,
    kTrackingAssumeInside = 0x100,
    kTrackingInVisibleRect = 0x200,
};

/// A region of a view whose owner hears the pointer enter, move in, leave
/// and ask for its cursor. The rectangle is in the view's coordinates (the
/// visible rectangle instead, with `kTrackingInVisibleRect`); the owner is
/// held weakly.
class TrackingArea : public Object {
public:
    TrackingArea(const Rect& rect, unsigned options, const std::shared_ptr<Responder>& owner, Value userInfo = {})
        : rect_(rect), options_(options), owner_(owner), userInfo_(std::move(userInfo)) {}

    const Rect& rect() const { return rect_; }
    unsigned options() const { return options_; }
    std::shared_ptr<Responder> owner() const { return owner_.lock(); }
    const Value& userInfo() const { return userInfo_; }

    /// Whether the pointer was inside at the last check (kept by the window).
    bool isInside() const { return inside_; }
    void setInside(bool inside) { inside_ = inside; }

private:
    Rect rect_;
    unsigned options_;
    std::weak_ptr<Responder> owner_;
    Value userInfo_;
    bool inside_ = (options_ & kTrackingAssumeInside) != 0;
};

}  // namespace plat
