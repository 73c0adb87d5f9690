/*
 * Shows one document view, held as the first subview, and scrolls by moving its own bounds origin
 * and then telling an enclosing ScrollView.
 */
#include "platform/controls/ClipView.h"

#include "platform/controls/ScrollView.h"

namespace plat {

std::shared_ptr<View> ClipView::documentView() const { return subviews().empty() ? nullptr : subviews().front(); }

void ClipView::setDocumentView(const std::shared_ptr<View>& document) {
    // The old document has to leave first: documentView answers the front subview and would
    // otherwise go on returning it.
    if (auto old = documentView(); old && old != document) old->removeFromSuperview();
    if (document) addSubview(document);
    scrollToPoint(documentRect().origin);
}

void ClipView::scrollToPoint(const Point& point) {
    setBoundsOrigin(point);
    setNeedsDisplay();
    if (const auto scrollView = std::dynamic_pointer_cast<ScrollView>(superview())) {
        scrollView->reflectScrolledClipView(*this);
    }
}

Rect ClipView::documentRect() const {
    const auto document = documentView();
    return document ? document->frame() : Rect{};
}

bool ClipView::isFlipped() const {
    const auto document = documentView();
    return document && document->isFlipped();
}

}  // namespace plat
