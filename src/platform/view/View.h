#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/notify/Observable.h"
#include "platform/view/LayoutConstraint.h"
#include "platform/view/Responder.h"
#include "platform/view/TrackingArea.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class GraphicsContext;
class Layer;
class Window;

/// Autoresizing bits: which of a view's margins and sizes follow its
/// superview's size. Combine with `|`.
enum AutoresizingMask : unsigned {
    kViewNotSizable = 0,
    kViewMinXMargin = 1,
    kViewWidthSizable = 2,
    kViewMaxXMargin = 4,
    kViewMinYMargin = 8,
    kViewHeightSizable = 16,
    kViewMaxYMargin = 32,
};

/// A rectangle of the view tree. The frame is in the superview's coordinates,
/// the bounds in the view's own: the bounds origin is the point shown at the
/// view's lower-left corner (upper-left when flipped), so moving it scrolls
/// the content. Views live in `std::shared_ptr`; the superview and the window
/// are held weakly, subviews strongly.
///
/// Thread contract: main thread only.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    enum class Ordering { Below, Above };

    explicit View(const Rect& frame = {});
    ~View() override;

    // ---- Geometry ----
    Rect frame() const { return frame_.get(); }
    void setFrame(const Rect& frame);
    void setFrameOrigin(const Point& origin) { setFrame({origin, frame().size}); }
    void setFrameSize(const Size& size) { setFrame({frame().origin, size}); }
    Rect bounds() const { return {boundsOrigin_, frame().size}; }
    void setBoundsOrigin(const Point& origin);
    /// Flipped views count y downward from their top edge.
    virtual bool isFlipped() const { return false; }

    // ---- Look and state ----
    bool isHidden() const { return hidden_.get(); }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    virtual bool isOpaque() const { return false; }
    /// No other view of the process ever has it, unlike its address.
    std::uint64_t serial() const { return serial_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    /// Observes the frame (and `setHidden`): `Observable::kInitial` calls back at once.
    [[nodiscard]] Subscription observeFrame(unsigned options, std::function<void(const Rect&)> callback) {
        return frame_.observe(options, std::move(callback));
    }
    [[nodiscard]] Subscription observeHidden(unsigned options, std::function<void(const bool&)> callback) {
        return hidden_.observe(options, std::move(callback));
    }

    // ---- Tree ----
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    /// Adds on top of the siblings; a view elsewhere in a tree leaves it first.
    void addSubview(const std::shared_ptr<View>& view);
    /// Adds directly below or above `sibling`; with no such sibling, at the
    /// bottom (Below) or the top (Above).
    void addSubview(const std::shared_ptr<View>& view, Ordering ordering, const View* sibling);
    void removeFromSuperview();
    bool isDescendantOf(const View& ancestor) const;
    std::shared_ptr<Window> window() const { return window_.lock(); }

    /// Told before and after the view moves into or out of a window.
    virtual void viewWillMoveToWindow(const std::shared_ptr<Window>& /*window*/) {}
    virtual void viewDidMoveToWindow() {}
    virtual void viewDidMoveToSuperview() {}

    // ---- Responding ----
    /// The controller, else the superview, else (for the root) the window.
    std::shared_ptr<Responder> nextResponder() const override;
    /// The controller whose view this is (held weakly; set by the controller).
    void setController(const std::shared_ptr<Responder>& controller) { controller_ = controller; }
    /// Whether a press that activates the window also reaches this view.
    virtual bool acceptsFirstMouse(const Event& /*event*/) const { return false; }
    /// The name other code may look views up by.
    virtual std::string className() const { return "View"; }

    // ---- Tracking areas ----
    const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
    void addTrackingArea(std::shared_ptr<TrackingArea> area);
    void removeTrackingArea(const TrackingArea& area);
    /// Called when the view's geometry, visibility or window changes, so it
    /// can replace its areas.
    virtual void updateTrackingAreas() {}

    // ---- Autoresizing ----
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    /// Moves and sizes the view for a superview that had `oldSize`.
    virtual void resizeWithOldSuperviewSize(const Size& oldSize);

    // ---- Display and layout ----
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool needs = true);
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool needs = true) { needsLayout_ = needs; }
    /// Lays out this view when marked (placing its subviews by their
    /// constraints, then `layout`), then its subviews, top down. True when
    /// any view of the subtree was laid out.
    bool layoutSubtreeIfNeeded();
    const std::vector<LayoutConstraint>& layoutConstraints() const { return constraints_; }
    void addLayoutConstraint(LayoutConstraint constraint);
    /// Replaces all of this view's constraints.
    void remakeLayoutConstraints(std::vector<LayoutConstraint> constraints);
    /// The display pass: clears the marks of this view and its subviews and
    /// lets their layers (and the layers beneath them) lay out and display
    /// when marked.
    void displayIfNeeded();
    virtual void layout() {}
    /// Draws the view's own content; `context` is in the view's coordinates.
    virtual void draw(GraphicsContext& /*context*/, const Rect& /*dirtyRect*/) {}

    // ---- Layers ----
    bool wantsLayer() const { return wantsLayer_; }
    /// A view without a layer set gets a backing layer made by
    /// `makeBackingLayer`; a view whose layer was set first hosts it. Either
    /// layer's geometry follows the view's frame.
    void setWantsLayer(bool wants);
    const std::shared_ptr<Layer>& layer() const { return layer_; }
    void setLayer(std::shared_ptr<Layer> layer);
    /// True when the view hosts a layer tree of its own making.
    bool isLayerHosting() const { return layerHosting_; }
    virtual std::shared_ptr<Layer> makeBackingLayer();

    // ---- Coordinates ----
    /// Converts between this view and `other`; nullptr stands for the window's
    /// coordinates (the root's superview space).
    Point convertPointToView(const Point& point, const View* other) const;
    Point convertPointFromView(const Point& point, const View* other) const;
    Rect convertRectToView(const Rect& rect, const View* other) const;
    Rect convertRectFromView(const Rect& rect, const View* other) const;
    Point convertPointToSuperview(const Point& point) const;
    Point convertPointFromSuperview(const Point& point) const;

    /// The deepest visible view at `point` (in the superview's coordinates),
    /// front to back; nullptr when none. Overrides may answer nullptr to let
    /// presses through to the views behind.
    virtual std::shared_ptr<View> hitTest(const Point& point);

    /// Moves the view and its subtree into `window` (nullptr: out of any);
    /// the window calls it for its frame view.
    void setWindow(const std::shared_ptr<Window>& window);

private:
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void resizeSubviewsWithOldSize(const Size& oldSize);
    void syncLayerFrame();

    Observable<Rect> frame_;
    const std::uint64_t serial_;
    Point boundsOrigin_;
    Observable<bool> hidden_{false};
    double alpha_ = 1;
    int tag_ = 0;
    unsigned autoresizingMask_ = kViewNotSizable;
    bool autoresizesSubviews_ = true;
    bool needsDisplay_ = false;
    bool needsLayout_ = false;
    bool wantsLayer_ = false;
    bool layerHosting_ = false;
    std::shared_ptr<Layer> layer_;
    std::weak_ptr<View> superview_;
    std::weak_ptr<Responder> controller_;
    std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
    std::vector<LayoutConstraint> constraints_;
    std::weak_ptr<Window> window_;
    std::vector<std::shared_ptr<View>> subviews_;
};

}  // namespace plat
