#pragma once

#include "platform/controls/ClipView.h"
#include "platform/controls/Scroller.h"

#include <functional>
#include <optional>

namespace plat {

/// A clip view onto a document with scrollers along the right and bottom
/// edges. Overlay scrollers lie over the content; legacy ones (and any
/// scroller that is not compatible with overlay) narrow it. The wheel
/// scrolls within the document and moves the scrollers' values.
///
/// Thread contract: main thread only.
class ScrollView : public View {
public:
    /// Asked about every wheel event that reaches a scroll view; false drops
    /// the event. One filter serves the whole process.
    using WheelFilter = std::function<bool(ScrollView& scrollView, const Event& event)>;
    static void setWheelFilter(WheelFilter filter);

    /// Points one line of a wheel without precise deltas scrolls.
    static constexpr double kLineScroll = 10;

    explicit ScrollView(const Rect& frame = {});

    const std::shared_ptr<ClipView>& contentView();
    std::shared_ptr<View> documentView() const { return clip_->documentView(); }
    void setDocumentView(const std::shared_ptr<View>& document);
    /// The part of the document that shows, in the document's coordinates.
    Rect documentVisibleRect() const;

    bool hasVerticalScroller() const { return hasVertical_; }
    void setHasVerticalScroller(bool on);
    bool hasHorizontalScroller() const { return hasHorizontal_; }
    void setHasHorizontalScroller(bool on);
    /// Made on demand when the scroll view has that scroller.
    const std::shared_ptr<Scroller>& verticalScroller() const { return vertical_; }
    void setVerticalScroller(std::shared_ptr<Scroller> scroller);
    const std::shared_ptr<Scroller>& horizontalScroller() const { return horizontal_; }
    void setHorizontalScroller(std::shared_ptr<Scroller> scroller);
    /// Unless set, the preferred style of the vertical (else horizontal) scroller.
    ScrollerStyle scrollerStyle() const;
    void setScrollerStyle(ScrollerStyle style);

    /// Places the clip view and the scrollers for the current bounds.
    void tile();
    /// Brings the scrollers' values and knobs in line with the clip's offset.
    void reflectScrolledClipView(const ClipView& clip);

    void layout() override { tile(); }
    void scrollWheel(const Event& event) override;
    std::string className() const override { return "ScrollView"; }

private:
    void attachClip();
    void placeScroller(const std::shared_ptr<Scroller>& scroller, bool shown);
    ScrollerStyle styleFor(const Scroller& scroller) const;

    std::shared_ptr<ClipView> clip_;
    std::shared_ptr<Scroller> vertical_;
    std::shared_ptr<Scroller> horizontal_;
    bool hasVertical_ = false;
    bool hasHorizontal_ = false;
    std::optional<ScrollerStyle> style_;
};

}  // namespace plat
