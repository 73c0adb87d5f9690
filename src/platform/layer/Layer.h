#pragma once

#include "platform/layer/Animation.h"
#include "platform/layer/LayerConstraint.h"
#include "platform/layer/LayerDelegate.h"
#include "platform/layer/LayerState.h"
#include "platform/value/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class GraphicsContext;
class Image;
class View;

/// A node of a layer tree: geometry, look and contents, as the model that
/// callers set, and a presentation computed from the running animations at
/// the clock's time. Setting an animatable property may start an implicit
/// animation (see `actionForKey`). Layers live in `std::shared_ptr`; the
/// superlayer and the delegate are held weakly, sublayers strongly.
///
/// Thread contract: main thread only.
class Layer : public Object, public std::enable_shared_from_this<Layer> {
public:
    Layer();
    ~Layer() override;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // ---- Geometry ----
    const Rect& bounds() const { return model_.bounds; }
    void setBounds(const Rect& bounds) { change("bounds", bounds); }
    const Point& position() const { return model_.position; }
    void setPosition(const Point& position) { change("position", position); }
    const Point& anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(const Point& anchor) { change("anchorPoint", anchor); }
    Rect frame() const { return model_.frame(); }
    /// Sets bounds size and position so the frame becomes `frame`.
    void setFrame(const Rect& frame);
    double zPosition() const { return model_.zPosition; }
    void setZPosition(double z) { change("zPosition", z); }
    const Transform& transform() const { return model_.transform; }
    void setTransform(const Transform& transform) { change("transform", transform); }

    // ---- Look ----
    bool isHidden() const { return model_.hidden; }
    void setHidden(bool hidden) { change("hidden", hidden); }
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity) { change("opacity", opacity); }
    const Color& backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(const Color& color) { change("backgroundColor", color); }
    const Color& borderColor() const { return model_.borderColor; }
    void setBorderColor(const Color& color) { change("borderColor", color); }
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width) { change("borderWidth", width); }
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius) { change("cornerRadius", radius); }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool on) {
        masksToBounds_ = on;
        ++changeCount_;
    }
    /// A layer whose alpha clips this one; in this layer's coordinates.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) {
        mask_ = std::move(mask);
        ++changeCount_;
    }

    // ---- Contents ----
    const std::shared_ptr<Image>& contents() const { return model_.contents.image; }
    /// Takes effect at once. An animation of the key path "contents" to a
    /// `LayerContents` cross-fades from the picture beneath it instead.
    void setContents(std::shared_ptr<Image> image);
    /// "resize" (the default), "resizeAspect" (fitted, centred),
    /// "resizeAspectFill", "left", "right" or "center".
    const std::string& contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(std::string gravity) {
        contentsGravity_ = std::move(gravity);
        ++changeCount_;
    }
    /// The part of the contents shown, in unit coordinates of the image.
    const Rect& contentsRect() const { return model_.contentsRect; }
    void setContentsRect(const Rect& rect) { change("contentsRect", rect); }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale) {
        contentsScale_ = scale;
        ++changeCount_;
    }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool on) {
        opaque_ = on;
        ++changeCount_;
    }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool on) {
        shouldRasterize_ = on;
        ++changeCount_;
    }

    // ---- Filter records ----
    const std::vector<Filter>& filters() const { return model_.filters; }
    void setFilters(std::vector<Filter> filters);
    const std::vector<Filter>& backgroundFilters() const { return model_.backgroundFilters; }
    void setBackgroundFilters(std::vector<Filter> filters);
    const std::optional<Filter>& compositingFilter() const { return compositingFilter_; }
    void setCompositingFilter(std::optional<Filter> filter) {
        compositingFilter_ = std::move(filter);
        ++changeCount_;
    }

    // ---- Key paths ----
    std::optional<LayerValue> valueForKeyPath(std::string_view keyPath) const { return stateValue(model_, keyPath); }
    /// False for an unknown path or a value of the wrong kind.
    bool setValueForKeyPath(std::string_view keyPath, const LayerValue& value) { return change(keyPath, value); }
    /// How many times a property of this layer has been set, changed or not.
    std::uint64_t changeCount() const { return changeCount_; }
    /// How many of those set the contents: a picture swapped for another of
    /// its size changes no pixel outside the place it is drawn in.
    std::uint64_t contentsChangeCount() const { return contentsChangeCount_; }
    /// No other layer of the process ever has it, unlike its address: what
    /// a window drew is told apart from a layer made since in its place.
    std::uint64_t serial() const { return serial_; }

    // ---- Tree ----
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void removeFromSuperlayer();
    std::shared_ptr<LayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<LayerDelegate>& delegate) { delegate_ = delegate; }
    /// The view this layer backs, if any (set by the view).
    View* backingView() const { return backingView_; }
    void setBackingView(View* view) { backingView_ = view; }

    // ---- Actions ----
    /// A null entry means "no action" for that key.
    void setActions(std::map<std::string, std::shared_ptr<Animation>> actions) { actions_ = std::move(actions); }
    /// The delegate decides first, then the actions dictionary; otherwise a
    /// view's backing layer has no action, and any other layer a basic
    /// animation of the transaction's duration and timing.
    std::shared_ptr<Animation> actionForKey(const std::string& key);

    // ---- Animations ----
    /// Stores a copy under `key` (replacing one there), starting now.
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    /// The model with the running animations applied at `now`.
    LayerState presentation(Clock::TimePoint now) const;
    LayerState presentation() const;
    /// Whether animations are attached: if not, the presentation is the model.
    bool isAnimating() const { return !animations_.empty(); }
    const LayerState& modelState() const { return model_; }
    std::optional<LayerValue> presentationValue(std::string_view keyPath) const {
        return stateValue(presentation(), keyPath);
    }
    /// Ends animations that are over at `now`; true while some still run.
    /// (Called by the animation timer.)
    bool advanceAnimations(Clock::TimePoint now);

    // ---- Display and layout ----
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay() { needsDisplay_ = true; }
    /// Lets the delegate set the contents, if it will; clears the mark.
    void display();
    /// Displays this layer when marked, then its mask and sublayers.
    void displayIfNeeded();
    /// Draws the layer's own content; the context is in its bounds' coordinates.
    virtual void drawInContext(GraphicsContext& context);
    /// Draws the layer and its sublayers, as presented now, into `context`
    /// in the layer's own coordinates.
    void renderInContext(GraphicsContext& context);

    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    /// Asks the delegate, then resolves the constraints of the sublayers.
    virtual void layoutSublayers();
    const std::vector<LayerConstraint>& constraints() const { return constraints_; }
    void addConstraint(const LayerConstraint& constraint);

protected:
    /// Sets a property through its key path: counted, and animated by the
    /// action for the key. False for an unknown path or a value of the wrong kind.
    bool change(std::string_view keyPath, const LayerValue& value);
    /// Adds an animatable property of a kind of layer, with its default.
    void defineProperty(std::string keyPath, LayerValue initial) {
        model_.extra[std::move(keyPath)] = std::move(initial);
    }
    /// Counts a change of a property that does not animate.
    void noteChange() { ++changeCount_; }
    /// The model value of a property defined by `defineProperty`.
    template <class T>
    const T& modelValue(std::string_view keyPath) const {
        return std::get<T>(model_.extra.find(keyPath)->second);
    }
    /// The presented value of a property defined by `defineProperty`.
    template <class T>
    static T extraValue(const LayerState& state, std::string_view keyPath) {
        return std::get<T>(state.extra.find(keyPath)->second);
    }

private:
    struct RunningAnimation {
        std::string key;
        std::shared_ptr<Animation> animation;
        std::shared_ptr<void> transactionHold;
        bool finished = false;
    };

    void stop(RunningAnimation running, bool finished);

    LayerState model_;
    bool masksToBounds_ = false;
    std::shared_ptr<Layer> mask_;
    std::string contentsGravity_ = "resize";
    double contentsScale_ = 1;
    std::string name_;
    bool opaque_ = false;
    bool shouldRasterize_ = false;
    std::optional<Filter> compositingFilter_;

    std::weak_ptr<Layer> superlayer_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<LayerDelegate> delegate_;
    View* backingView_ = nullptr;

    std::map<std::string, std::shared_ptr<Animation>> actions_;
    std::vector<RunningAnimation> animations_;
    bool ticking_ = false;
    std::uint64_t changeCount_ = 0;
    std::uint64_t contentsChangeCount_ = 0;
    const std::uint64_t serial_;
    bool needsDisplay_ = false;
    bool needsLayout_ = false;
    std::vector<LayerConstraint> constraints_;
};

/// What a layer shows now, copied only while it animates: a layer at rest
/// is read in place, so drawing still layers copies no state.
class PresentedState {
public:
    explicit PresentedState(const Layer& layer)
        : animated_(layer.isAnimating() ? std::optional<LayerState>(layer.presentation()) : std::nullopt),
          state_(animated_ ? &*animated_ : &layer.modelState()) {}
    PresentedState(const PresentedState&) = delete;
    PresentedState& operator=(const PresentedState&) = delete;

    const LayerState& operator*() const { return *state_; }
    const LayerState* operator->() const { return state_; }

private:
    std::optional<LayerState> animated_;
    const LayerState* state_;
};

}  // namespace plat
