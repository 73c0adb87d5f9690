/*
 * Lays out a clip view with optional scrollers and keeps their values in step with the scroll
 * offset. The setters for the document, scrollers and style all end in tile, which decides each
 * scroller's style and width, gives the clip the room left over, then calls
 * reflectScrolledClipView. Wheel events pass the process-wide filter first, then move the clip's
 * bounds origin within the document's limits. The offset lives in the clip alone; scroller values
 * are derived from it.
 */
#include "platform/controls/ScrollView.h"

#include <algorithm>

namespace plat {

namespace {

ScrollView::WheelFilter& wheelFilter() {
    // Built on first use, so a filter can be set even during static initialisation.
    static ScrollView::WheelFilter filter;
    return filter;
}

/// Where a scroll offset may go along one axis: from the document's start
/// to where its far end meets the clip's.
double clampOffset(double offset, double documentStart, double documentLength, double visibleLength) {
    // A 300 long document from 0 in a 100 long clip allows offsets 0 to 200. One shorter than the
    // clip is pinned to its start; without the max, the upper bound would fall below the lower,
    // which std::clamp does not allow.
    return std::clamp(offset, documentStart, documentStart + std::max(0.0, documentLength - visibleLength));
}

}  // namespace

void ScrollView::setWheelFilter(WheelFilter filter) { wheelFilter() = std::move(filter); }

// The clip is not a subview yet: contentView, setDocumentView and tile attach it when first
// called.
ScrollView::ScrollView(const Rect& frame) : View(frame), clip_(std::make_shared<ClipView>(Rect{{0, 0}, frame.size})) {}

void ScrollView::attachClip() {
    if (clip_->superview().get() != this) addSubview(clip_, Ordering::Below, nullptr);
}

const std::shared_ptr<ClipView>& ScrollView::contentView() {
    attachClip();
    return clip_;
}

void ScrollView::setDocumentView(const std::shared_ptr<View>& document) {
    attachClip();
    clip_->setDocumentView(document);
    tile();
}

Rect ScrollView::documentVisibleRect() const {
    const auto document = documentView();
    if (!document) return clip_->bounds();
    // The clip can be larger than the document or scrolled past its edge, so the result is cut to
    // the document's bounds.
    return clip_->convertRectToView(clip_->bounds(), document.get()).intersection(document->bounds());
}

void ScrollView::setHasVerticalScroller(bool on) {
    hasVertical_ = on;
    // Taller than wide, so isVertical() holds even before tile sets the real frame. Turning the
    // scroller off keeps the object for the next time.
    if (on && !vertical_) vertical_ = std::make_shared<Scroller>(Rect{0, 0, 15, 100});
    tile();
}

void ScrollView::setHasHorizontalScroller(bool on) {
    hasHorizontal_ = on;
    if (on && !horizontal_) horizontal_ = std::make_shared<Scroller>(Rect{0, 0, 100, 15});
    tile();
}

void ScrollView::setVerticalScroller(std::shared_ptr<Scroller> scroller) {
    // The old scroller must leave the view tree here, since placeScroller only handles the current
    // one.
    if (vertical_) vertical_->removeFromSuperview();
    vertical_ = std::move(scroller);
    tile();
}

void ScrollView::setHorizontalScroller(std::shared_ptr<Scroller> scroller) {
    if (horizontal_) horizontal_->removeFromSuperview();
    horizontal_ = std::move(scroller);
    tile();
}

ScrollerStyle ScrollView::scrollerStyle() const {
    if (style_) return *style_;
    if (vertical_) return vertical_->preferredScrollerStyle();
    if (horizontal_) return horizontal_->preferredScrollerStyle();
    return ScrollerStyle::Overlay;
}

void ScrollView::setScrollerStyle(ScrollerStyle style) {
    style_ = style;
    tile();
}

ScrollerStyle ScrollView::styleFor(const Scroller& scroller) const {
    // Decided per scroller: one that cannot overlay becomes legacy while the other may still
    // float.
    if (scrollerStyle() == ScrollerStyle::Legacy || !scroller.isCompatibleWithOverlayScrollers()) {
        return ScrollerStyle::Legacy;
    }
    return ScrollerStyle::Overlay;
}

void ScrollView::placeScroller(const std::shared_ptr<Scroller>& scroller, bool shown) {
    if (!scroller) return;
    if (!shown) {
        scroller->removeFromSuperview();
        return;
    }
    if (scroller->superview().get() != this) addSubview(scroller);
}

void ScrollView::tile() {
    attachClip();
    const Size size = bounds().size;
    const bool showVertical = hasVertical_ && vertical_;
    const bool showHorizontal = hasHorizontal_ && horizontal_;
    double verticalWidth = 0, verticalRoom = 0, horizontalHeight = 0, horizontalRoom = 0;
    if (showVertical) {
        const ScrollerStyle style = styleFor(*vertical_);
        vertical_->setScrollerStyle(style);
        verticalWidth = vertical_->scrollerWidth(vertical_->controlSize(), style);
        // Room stays 0 for an overlay scroller, so the clip runs beneath it.
        if (style == ScrollerStyle::Legacy) verticalRoom = verticalWidth;
    }
    if (showHorizontal) {
        const ScrollerStyle style = styleFor(*horizontal_);
        horizontal_->setScrollerStyle(style);
        horizontalHeight = horizontal_->scrollerWidth(horizontal_->controlSize(), style);
        if (style == ScrollerStyle::Legacy) horizontalRoom = horizontalHeight;
    }
    // In a 200 by 100 view with a 15 wide legacy vertical scroller and an overlay horizontal one,
    // the clip is 185 by 100 and the horizontal scroller 185 wide, stopping short of the corner.
    clip_->setFrame({0, horizontalRoom, size.width - verticalRoom, size.height - horizontalRoom});
    placeScroller(vertical_, showVertical);
    placeScroller(horizontal_, showHorizontal);
    if (showVertical)
        vertical_->setFrame({size.width - verticalWidth, horizontalRoom, verticalWidth, size.height - horizontalRoom});
    if (showHorizontal) horizontal_->setFrame({0, 0, size.width - verticalRoom, horizontalHeight});
    // Must come last: the new clip size changes both the scrollable range and the knob
    // proportions.
    reflectScrolledClipView(*clip_);
}

void ScrollView::reflectScrolledClipView(const ClipView& clip) {
    const Rect document = clip.documentRect();
    const Rect visible = clip.bounds();
    if (vertical_) {
        const double range = document.height() - visible.height();
        double value = 0;
        if (range > 0) {
            // Value 0 means the document's top, which is minY when flipped and maxY when not.
            // Unflipped, a document from 0 to 300 showing 200 to 300 gives (300 - 300) / 200 = 0.
            value = clip.isFlipped() ? (visible.minY() - document.minY()) / range
                                     : (document.maxY() - visible.maxY()) / range;
        }
        vertical_->setValue(value);
        vertical_->setKnobProportion(document.height() > 0 ? visible.height() / document.height() : 1);
    }
    if (horizontal_) {
        const double range = document.width() - visible.width();
        horizontal_->setValue(range > 0 ? (visible.minX() - document.minX()) / range : 0);
        horizontal_->setKnobProportion(document.width() > 0 ? visible.width() / document.width() : 1);
    }
}

void ScrollView::scrollWheel(const Event& event) {
    // A refused event ends here and is not passed on to an enclosing scroll view either.
    if (const auto& filter = wheelFilter(); filter && !filter(*this, event)) return;
    const Rect document = clip_->documentRect();
    const Rect visible = clip_->bounds();
    if (document.width() <= visible.width() && document.height() <= visible.height()) {
        // Nothing to scroll here: an enclosing scroll view may take it.
        View::scrollWheel(event);
        return;
    }
    const double unit = event.hasPreciseScrollingDeltas ? 1 : kLineScroll;
    const double dx = event.scrollingDeltaX * unit;
    // A positive delta moves the content down, toward the document's top.
    const double dy = event.scrollingDeltaY * unit * (clip_->isFlipped() ? -1 : 1);
    // Clamped here because scrollToPoint is not. Three lines of positive vertical delta make 30
    // points: a flipped clip's offset drops by 30, an unflipped one's rises by 30, both toward the
    // top.
    clip_->scrollToPoint({clampOffset(visible.minX() - dx, document.minX(), document.width(), visible.width()),
                          clampOffset(visible.minY() + dy, document.minY(), document.height(), visible.height())});
}

}  // namespace plat
