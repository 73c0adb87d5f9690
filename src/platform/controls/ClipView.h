#pragma once

#include "platform/view/View.h"

namespace plat {

/// The window of a scroll view onto its document: the document view is its
/// only subview, and its bounds origin is the scroll offset, in the
/// document's coordinates. It is flipped when its document is.
class ClipView : public View {
public:
    using View::View;

    std::shared_ptr<View> documentView() const;
    /// Replaces the document; the offset goes back to the document's origin.
    void setDocumentView(const std::shared_ptr<View>& document);
    /// Scrolls so `point` shows at the clip's origin corner, unclamped, and
    /// tells the scroll view around it.
    void scrollToPoint(const Point& point);
    /// The document's frame in this view's coordinates; empty without one.
    Rect documentRect() const;

    bool isFlipped() const override;
    std::string className() const override { return "ClipView"; }
};

}  // namespace plat
