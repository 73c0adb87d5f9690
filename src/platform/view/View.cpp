/*
 * Implements a tree of rectangles with geometry, window membership, layout, display and hit
 * testing, and keeps an optional layer in step with each view. A size change spreads down through
 * the autoresizing masks and marks the view for layout; `layoutSubtreeIfNeeded` and
 * `displayIfNeeded` later walk the tree top down and clear the marks. Points convert one superview
 * at a time, and the window's space is where two views meet. For a backing layer the view also
 * drives hiding, opacity and redraw; for a hosted one it drives only the frame.
 */
#include "platform/view/View.h"

#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"
#include "platform/primitive/ForEachHeld.h"
#include "platform/primitive/Serial.h"
#include "platform/view/Window.h"

#include <algorithm>
#include <array>
#include <utility>

namespace plat {

namespace {

/// New margin/size/margin along one axis for a superview that grew by
/// `delta`: the flexible parts share it in proportion to their sizes, evenly
/// when they are all zero.
std::array<double, 3> resizeAxis(std::array<double, 3> parts, std::array<bool, 3> flexible, double delta) {
    double flexibleTotal = 0;
    int flexibleCount = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!flexible[i]) continue;
        flexibleTotal += parts[i];
        ++flexibleCount;
    }
    if (flexibleCount == 0) return parts;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!flexible[i]) continue;
        // Parts 20, 60, 20 with the last two flexible and a delta of 40 share over a total of 80:
        // the size gains 30 and the margin 10, giving 20, 90, 30. The total is summed beforehand,
        // so changing one part does not skew the next share.
        parts[i] += flexibleTotal > 0 ? delta * parts[i] / flexibleTotal : delta / flexibleCount;
    }
    return parts;
}

}  // namespace

View::View(const Rect& frame) : frame_(frame), serial_(nextSerial()) {}

View::~View() {
    // The layer is shared and may outlive the view, so its pointer back must be cleared here.
    if (layer_ && !layerHosting_) layer_->setBackingView(nullptr);
}

void View::setFrame(const Rect& frame) {
    const Rect old = frame_.get();
    frame_.set(frame);
    // Runs after the new frame is stored, because each subview reads the new size from its
    // superview and gets only the old one passed in. A pure move skips both the resize and the
    // layout mark.
    if (old.size != frame.size && autoresizesSubviews_) resizeSubviewsWithOldSize(old.size);
    if (old.size != frame.size) needsLayout_ = true;
    syncLayerFrame();
    if (old != frame) updateTrackingAreas();
}

void View::setBoundsOrigin(const Point& origin) {
    boundsOrigin_ = origin;
    syncLayerFrame();
    updateTrackingAreas();
}

void View::setHidden(bool hidden) {
    if (hidden_.get() == hidden) return;
    hidden_.set(hidden);
    if (layer_ && !layerHosting_) layer_->setHidden(hidden);
    updateTrackingAreas();
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v->isHidden()) return true;
    }
    return false;
}

void View::setAlphaValue(double alpha) {
    alpha_ = alpha;
    if (layer_ && !layerHosting_) layer_->setOpacity(alpha);
}

void View::addSubview(const std::shared_ptr<View>& view) { addSubview(view, Ordering::Above, nullptr); }

void View::addSubview(const std::shared_ptr<View>& view, Ordering ordering, const View* sibling) {
    if (!view || view.get() == this) return;
    if (auto old = view->superview()) {
        auto& siblings = old->subviews_;
        // Leaves the old list before the sibling is looked up, so the index is still right when
        // the view only moves within the same superview. The window is not cleared here: a move
        // inside one window makes `setWindow` return early, and the window hooks do not run.
        siblings.erase(std::find(siblings.begin(), siblings.end(), view));
    }
    const auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    std::size_t index;
    // With subviews a, b, c and sibling b, Above gives index 2 and Below gives 1. An unknown or
    // null sibling gives 3 or 0.
    if (it == subviews_.end()) index = ordering == Ordering::Above ? subviews_.size() : 0;
    else index = static_cast<std::size_t>(it - subviews_.begin()) + (ordering == Ordering::Above ? 1 : 0);
    insertSubview(view, index);
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    // The superview link is set before the window, so the window hooks already see the new
    // superview. This view must itself be owned by a `std::shared_ptr`, or the link stays empty.
    view->superview_ = weak_from_this();
    view->setWindow(window());
    view->viewDidMoveToSuperview();
    // A view's constraints are resolved by its superview's layout, so it is this view that gets
    // marked.
    if (!view->constraints_.empty()) needsLayout_ = true;
    setNeedsDisplay();
}

void View::removeFromSuperview() {
    const auto parent = superview();
    if (!parent) return;
    // Keeps the view alive through the hooks below, as the superview's list may hold the last
    // reference.
    auto self = shared_from_this();
    auto& siblings = parent->subviews_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), self));
    superview_.reset();
    setWindow(nullptr);
    viewDidMoveToSuperview();
    parent->setNeedsDisplay();
}

bool View::isDescendantOf(const View& ancestor) const {
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v == &ancestor) return true;
    }
    return false;
}

void View::setWindow(const std::shared_ptr<Window>& window) {
    if (window_.lock() == window) return;
    // During this call `window()` still answers the old window. Subviews then make their whole
    // move before `viewDidMoveToWindow` runs here, so the "will" calls go top down and the "did"
    // calls bottom up.
    viewWillMoveToWindow(window);
    window_ = window;
    for (const auto& sub : subviews_) sub->setWindow(window);
    viewDidMoveToWindow();
    updateTrackingAreas();
}

void View::resizeSubviewsWithOldSize(const Size& oldSize) {
    // A copy: a subview's resize may change the tree.
    const auto subviews = subviews_;
    for (const auto& sub : subviews) sub->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(const Size& oldSize) {
    const auto parent = superview();
    if (!parent || autoresizingMask_ == kViewNotSizable) return;
    const Size newSize = parent->frame().size;
    const Rect f = frame();
    const unsigned m = autoresizingMask_;
    // The three parts are the near margin, the size and the far margin in the old superview. A
    // view at x 10 and 80 wide, with only its width sizable, becomes 130 wide when the superview
    // grows from 100 to 150. The final `setFrame` carries the change on to the view's own
    // subviews.
    const auto h = resizeAxis({f.minX(), f.width(), oldSize.width - f.maxX()},
                              {(m & kViewMinXMargin) != 0, (m & kViewWidthSizable) != 0, (m & kViewMaxXMargin) != 0},
                              newSize.width - oldSize.width);
    const auto v = resizeAxis({f.minY(), f.height(), oldSize.height - f.maxY()},
                              {(m & kViewMinYMargin) != 0, (m & kViewHeightSizable) != 0, (m & kViewMaxYMargin) != 0},
                              newSize.height - oldSize.height);
    setFrame({h[0], v[0], h[1], v[1]});
}

std::shared_ptr<Responder> View::nextResponder() const {
    if (auto controller = controller_.lock()) return controller;
    if (auto parent = superview()) return parent;
    return window();
}

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
    if (area) trackingAreas_.push_back(std::move(area));
}

void View::removeTrackingArea(const TrackingArea& area) {
    std::erase_if(trackingAreas_, [&](const auto& a) { return a.get() == &area; });
}

void View::setNeedsDisplay(bool needs) {
    needsDisplay_ = needs;
    if (needs && layer_ && !layerHosting_) layer_->setNeedsDisplay();
}

bool View::layoutSubtreeIfNeeded() {
    // The mark is cleared before the work, so a mark set during `layout` survives for another
    // pass.
    bool laidOut = std::exchange(needsLayout_, false);
    if (laidOut) {
        resolveLayoutConstraints(*this);
        layout();
    }
    // The recursive call stands left of the `||`, so no subview is skipped once `laidOut` is true.
    // Subviews come last because placing them may have marked them.
    forEachHeld(subviews_, [&](View& sub) { laidOut = sub.layoutSubtreeIfNeeded() || laidOut; });
    return laidOut;
}

void View::addLayoutConstraint(LayoutConstraint constraint) {
    constraints_.push_back(std::move(constraint));
    // Without a superview nothing is marked now; `insertSubview` does it when the view is added.
    if (const auto parent = superview()) parent->setNeedsLayout();
}

void View::remakeLayoutConstraints(std::vector<LayoutConstraint> constraints) {
    constraints_ = std::move(constraints);
    if (const auto parent = superview()) parent->setNeedsLayout();
}

void View::displayIfNeeded() {
    needsDisplay_ = false;
    if (layer_) {
        // Sublayers placed by constraints follow the layer's bounds before
        // it draws, as a constraint layout manager places them.
        layer_->layoutIfNeeded();
        layer_->displayIfNeeded();
    }
    forEachHeld(subviews_, [](View& sub) { sub.displayIfNeeded(); });
}

void View::setWantsLayer(bool wants) {
    if (wants == wantsLayer_) return;
    wantsLayer_ = wants;
    if (!wants) {
        if (!layerHosting_) layer_.reset();
        return;
    }
    // A layer already present here came from `setLayer`, so it is hosted and not replaced by a
    // backing layer.
    if (layer_) {
        layerHosting_ = true;
        syncLayerFrame();
        return;
    }
    layer_ = makeBackingLayer();
    layer_->setBackingView(this);
    syncLayerFrame();
}

void View::setLayer(std::shared_ptr<Layer> layer) {
    if (layer_ && !layerHosting_) layer_->setBackingView(nullptr);
    layer_ = std::move(layer);
    // Set before the view wants a layer, it is hosted; see `setWantsLayer`.
    layerHosting_ = wantsLayer_ && layer_ != nullptr;
    if (layerHosting_) syncLayerFrame();
}

std::shared_ptr<Layer> View::makeBackingLayer() { return std::make_shared<Layer>(); }

void View::syncLayerFrame() {
    if (!layer_) return;
    if (layerHosting_) {
        // A hosted layer covers the view's bounds, as its root; it follows
        // the view at once, like a backing layer.
        Transaction::begin();
        Transaction::setDisableActions(true);
        layer_->setFrame(bounds());
        Transaction::commit();
        return;
    }
    const Rect f = frame();
    // The bounds carry the scroll origin, and the position is where the anchor point falls in the
    // superview. A frame at (10, 20) sized 100 by 50 with anchor (0.5, 0.5) gives position (60,
    // 45).
    layer_->setBounds({boundsOrigin_, f.size});
    layer_->setPosition(
        {f.minX() + layer_->anchorPoint().x * f.width(), f.minY() + layer_->anchorPoint().y * f.height()});
}

Point View::convertPointToSuperview(const Point& p) const {
    const Rect f = frame();
    // `up` is the height above the view's lower edge, whichever way either view counts y. In a
    // flipped view 100 high with bounds origin 0 and frame y 50, y 30 is 70 up, which is 120 in an
    // unflipped superview.
    const Rect b = bounds();
    const auto parent = superview_.lock();
    const double up = isFlipped() ? b.maxY() - p.y : p.y - b.minY();
    const double y = parent && parent->isFlipped() ? f.maxY() - up : f.minY() + up;
    return {f.minX() + (p.x - b.minX()), y};
}

Point View::convertPointFromSuperview(const Point& p) const {
    const Rect f = frame();
    const Rect b = bounds();
    const auto parent = superview_.lock();
    // The same steps backwards: 120 in the superview is 70 up, which is y 30 in the flipped view.
    const double up = parent && parent->isFlipped() ? f.maxY() - p.y : p.y - f.minY();
    const double y = isFlipped() ? b.maxY() - up : b.minY() + up;
    return {b.minX() + (p.x - f.minX()), y};
}

namespace {

Point toWindow(const View* view, Point p) {
    for (const View* v = view; v; v = v->superview().get()) p = v->convertPointToSuperview(p);
    return p;
}

Point fromWindow(const View* view, Point p) {
    // Each conversion goes down one level only, so the path is collected from the view up to the
    // root and then applied from the root down.
    std::vector<const View*> chain;
    for (const View* v = view; v; v = v->superview().get()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convertPointFromSuperview(p);
    return p;
}

}  // namespace

Point View::convertPointToView(const Point& point, const View* other) const {
    const Point inWindow = toWindow(this, point);
    return other ? fromWindow(other, inWindow) : inWindow;
}

Point View::convertPointFromView(const Point& point, const View* other) const {
    return fromWindow(this, other ? toWindow(other, point) : point);
}

Rect View::convertRectToView(const Rect& rect, const View* other) const {
    // Flipping can turn the lower corner into the upper one, so the rectangle is rebuilt from two
    // converted opposite corners.
    return Rect::spanning(convertPointToView(rect.origin, other),
                          convertPointToView({rect.maxX(), rect.maxY()}, other));
}

Rect View::convertRectFromView(const Rect& rect, const View* other) const {
    return Rect::spanning(convertPointFromView(rect.origin, other),
                          convertPointFromView({rect.maxX(), rect.maxY()}, other));
}

std::shared_ptr<View> View::hitTest(const Point& point) {
    // The frame test comes first, so the parts of subviews that stick out of this view are not
    // hit.
    if (isHidden() || !frame().contains(point)) return nullptr;
    const Point local = convertPointFromSuperview(point);
    // The last subview is the frontmost, hence the reverse walk. Subviews expect the point in this
    // view's coordinates.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        // A copy: an override may change the tree.
        const auto sub = *it;
        if (auto hit = sub->hitTest(local)) return hit;
    }
    return shared_from_this();
}

}  // namespace plat
