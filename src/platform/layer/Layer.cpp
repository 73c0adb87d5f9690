/*
 * Holds a layer's model state, its place in the tree and its animations. A write through change()
 * stores the new value at once and may attach an animation from the value presented before;
 * presentation() then applies the attached animations to a copy of the model. The shared timer
 * calls advanceAnimations(), which retires those that are over, and delegates hear of starts and
 * stops later, through the main run loop. Display and layout work from marks and pass down the
 * sublayers.
 */
#include "platform/layer/Layer.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/primitive/ForEachHeld.h"
#include "platform/primitive/Serial.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace plat {

namespace {

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

Layer::Layer() : serial_(nextSerial()) {}

Layer::~Layer() {
    for (const auto& sub : sublayers_) sub->superlayer_.reset();
}

void Layer::setFrame(const Rect& frame) {
    // The bounds keep their origin and take only the size. The position is where the anchor falls
    // in the frame: x 10, width 100 and anchor 0.5 give 60.
    setBounds({model_.bounds.origin, frame.size});
    setPosition(
        {frame.minX() + model_.anchorPoint.x * frame.width(), frame.minY() + model_.anchorPoint.y * frame.height()});
}

void Layer::setContents(std::shared_ptr<Image> image) {
    // Written straight to the model instead of through change(), so no action is looked up.
    model_.contents = {std::move(image)};
    ++changeCount_;
    ++contentsChangeCount_;
}

void Layer::setFilters(std::vector<Filter> filters) {
    model_.filters = std::move(filters);
    ++changeCount_;
}

void Layer::setBackgroundFilters(std::vector<Filter> filters) {
    model_.backgroundFilters = std::move(filters);
    ++changeCount_;
}

bool Layer::change(std::string_view keyPath, const LayerValue& value) {
    const auto old = stateValue(model_, keyPath);
    // The new value must hold the same variant type as the stored one. A refusal leaves the model
    // and the change count untouched.
    if (!old || old->index() != value.index()) return false;
    ++changeCount_;
    std::shared_ptr<Animation> action;
    if (!Transaction::disableActions()) action = actionForKey(std::string(keyPath));
    std::optional<LayerValue> before;
    // Must be read before the model is written, because the presentation is built on the model. If
    // an animation is under way, the new one starts from the value it has reached.
    if (action) before = presentationValue(keyPath);
    setStateValue(model_, keyPath, value);
    if (action) {
        // The action may be shared through the actions dictionary, so the key path and start value
        // are filled in on a clone, and only where the action leaves them open.
        auto animation = action->clone();
        if (auto* basic = dynamic_cast<BasicAnimation*>(animation.get())) {
            if (basic->keyPath().empty()) basic->setKeyPath(std::string(keyPath));
            if (!basic->fromValue()) basic->setFromValue(before);
        }
        addAnimation(animation, std::string(keyPath));
    }
    return true;
}

std::shared_ptr<Animation> Layer::actionForKey(const std::string& key) {
    if (const auto d = delegate()) {
        ActionAnswer answer = d->actionForLayer(*this, key);
        if (answer.kind == ActionAnswer::Kind::NoAction) return nullptr;
        if (answer.kind == ActionAnswer::Kind::Run) return answer.animation;
    }
    // An entry found here ends the search even when it is null, so the default animation below is
    // not reached.
    if (const auto it = actions_.find(key); it != actions_.end()) return it->second;
    if (backingView_) return nullptr;
    auto animation = std::make_shared<BasicAnimation>(key);
    animation->setDuration(Transaction::animationDuration());
    animation->setTimingFunction(Transaction::animationTimingFunction());
    return animation;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    const auto keep = layer;
    layer->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this same list. Moving the first of
    // three sublayers to index 3 leaves two, so the index becomes 2, the end.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = weak_from_this();
    needsLayout_ = true;
}

void Layer::removeFromSuperlayer() {
    const auto parent = superlayer();
    if (!parent) return;
    auto& siblings = parent->sublayers_;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& l) { return l.get() == this; });
    // The link is cleared before the erase, because the parent's list may hold the last reference
    // and erasing it would then destroy this layer.
    superlayer_.reset();
    if (it != siblings.end()) siblings.erase(it);
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) return;
    // An empty key replaces nothing, so several animations without a key can run side by side.
    if (!key.empty()) removeAnimation(key);
    auto copy = animation->clone();
    // Every stored animation gets a begin time here; presentation() and advanceAnimations()
    // dereference it without a check.
    copy->setBeginTime(Clock::current()->now());
    animations_.push_back({key, copy, Transaction::currentCompletion()});
    // The task owns the copy, so the did-start call is still made if the animation is removed
    // before the run loop gets to it.
    RunLoop::main().perform([copy] {
        if (const auto d = copy->delegate()) d->animationDidStart(*copy);
    });
    // One ticker serves all of the layer's animations. It clears ticking_ when nothing runs any
    // more, so the next animation registers a new one. Its weak reference lets the layer die while
    // animating.
    if (ticking_) return;
    ticking_ = true;
    AnimationTimer::shared().add([weak = weak_from_this()](Clock::TimePoint now) {
        const auto layer = weak.lock();
        if (!layer) return false;
        const bool running = layer->advanceAnimations(now);
        layer->ticking_ = running;
        return running;
    });
}

void Layer::stop(RunningAnimation running, bool finished) {
    // The transaction's hold goes with `running` after this, so its
    // completion is queued behind the did-stop.
    RunLoop::main().perform([animation = running.animation, finished] {
        if (const auto d = animation->delegate()) d->animationDidStop(*animation, finished);
    });
}

void Layer::removeAnimation(const std::string& key) {
    const auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& a) { return a.key == key; });
    if (it == animations_.end()) return;
    RunningAnimation running = std::move(*it);
    animations_.erase(it);
    // An animation that ended but stayed attached has already had its did-stop, so removing it
    // sends no second one.
    if (!running.finished) stop(std::move(running), false);
}

void Layer::removeAllAnimations() {
    auto all = std::move(animations_);
    animations_.clear();
    for (auto& running : all) {
        if (!running.finished) stop(std::move(running), false);
    }
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    const auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& a) { return a.key == key; });
    return it == animations_.end() ? nullptr : it->animation;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& running : animations_) {
        if (!running.key.empty()) keys.push_back(running.key);
    }
    return keys;
}

LayerState Layer::presentation(Clock::TimePoint now) const {
    LayerState state = model_;
    // Applied in the order they were added, so a later animation works on the result of the
    // earlier ones.
    for (const auto& running : animations_) {
        running.animation->apply(state, secondsBetween(*running.animation->beginTime(), now));
    }
    return state;
}

LayerState Layer::presentation() const {
    if (animations_.empty()) return model_;
    return presentation(Clock::current()->now());
}

bool Layer::advanceAnimations(Clock::TimePoint now) {
    bool running = false;
    std::vector<RunningAnimation> ended;
    for (auto it = animations_.begin(); it != animations_.end();) {
        const double elapsed = secondsBetween(*it->animation->beginTime(), now);
        // An animation of active duration 0.25 is over at exactly 0.25 seconds. One already
        // finished but still attached is kept without counting as running, so it does not keep the
        // timer going.
        if (it->finished || elapsed < it->animation->activeDuration()) {
            running = running || !it->finished;
            ++it;
            continue;
        }
        it->finished = true;
        if (it->animation->isRemovedOnCompletion()) {
            ended.push_back(std::move(*it));
            it = animations_.erase(it);
        } else {
            // The entry stays attached and is still applied by presentation(), but its transaction
            // hold moves out, so the transaction's completion need not wait for its removal.
            ended.push_back({it->key, it->animation, std::move(it->transactionHold), true});
            ++it;
        }
    }
    for (auto& e : ended) stop(std::move(e), true);
    // The tick that ends the last animation also asks for a display, so the state after it gets
    // shown.
    if (!ended.empty() || running) needsDisplay_ = true;
    return running;
}

void Layer::display() {
    // Cleared before the delegate is called, so a mark set during displayLayer() survives for the
    // next pass.
    needsDisplay_ = false;
    if (const auto d = delegate()) d->displayLayer(*this);
}

void Layer::displayIfNeeded() {
    if (needsDisplay_) display();
    if (mask_) mask_->displayIfNeeded();
    forEachHeld(sublayers_, [](Layer& sub) { sub.displayIfNeeded(); });
}

void Layer::drawInContext(GraphicsContext& context) {
    if (const auto d = delegate()) d->drawLayer(*this, context);
}

void Layer::renderInContext(GraphicsContext& context) { renderLayerContent(context.cairo(), *this, presentation()); }

void Layer::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared first, so a layout request made while laying out is kept for the next pass.
        needsLayout_ = false;
        layoutSublayers();
    }
    forEachHeld(sublayers_, [](Layer& sub) { sub.layoutIfNeeded(); });
}

void Layer::addConstraint(const LayerConstraint& constraint) {
    constraints_.push_back(constraint);
    // The superlayer resolves the constraints, so it is the one marked. A layer without one is
    // covered later, when insertSublayer() marks its new parent.
    if (const auto parent = superlayer()) parent->setNeedsLayout();
}

namespace {

double layerAttributeOf(const Rect& r, LayerAttribute a) {
    switch (a) {
        case LayerAttribute::MinX: return r.minX();
        case LayerAttribute::MidX: return r.midX();
        case LayerAttribute::MaxX: return r.maxX();
        case LayerAttribute::Width: return r.width();
        case LayerAttribute::MinY: return r.minY();
        case LayerAttribute::MidY: return r.midY();
        case LayerAttribute::MaxY: return r.maxY();
        case LayerAttribute::Height: return r.height();
    }
    return 0;
}

/// Moves an edge or centre, or sets a size keeping the minimum edge.
void setAttribute(Rect& r, LayerAttribute a, double v) {
    switch (a) {
        case LayerAttribute::MinX: r.origin.x = v; break;
        // Centres and maximum edges use the current size: with width 40, a MidX of 100 puts the
        // origin at 80.
        case LayerAttribute::MidX: r.origin.x = v - r.width() / 2; break;
        case LayerAttribute::MaxX: r.origin.x = v - r.width(); break;
        case LayerAttribute::Width: r.size.width = v; break;
        case LayerAttribute::MinY: r.origin.y = v; break;
        case LayerAttribute::MidY: r.origin.y = v - r.height() / 2; break;
        case LayerAttribute::MaxY: r.origin.y = v - r.height(); break;
        case LayerAttribute::Height: r.size.height = v; break;
    }
}

bool isHorizontal(LayerAttribute a) {
    return a == LayerAttribute::MinX || a == LayerAttribute::MidX || a == LayerAttribute::MaxX ||
           a == LayerAttribute::Width;
}

/// The attribute as a × minimum edge + b × size along its axis.
std::pair<double, double> edgeAndSizeShare(LayerAttribute a) {
    switch (a) {
        case LayerAttribute::MinX:
        case LayerAttribute::MinY: return {1, 0};
        case LayerAttribute::MidX:
        case LayerAttribute::MidY: return {1, 0.5};
        case LayerAttribute::MaxX:
        case LayerAttribute::MaxY: return {1, 1};
        case LayerAttribute::Width:
        case LayerAttribute::Height: return {0, 1};
    }
    return {0, 0};
}

/// Sets two attributes of one axis at once, as a constraint layout manager
/// does when two constraints fix an axis (say the centre and the right
/// edge): the edge and the size that satisfy both. Two that cannot fix the
/// axis together (both the same) leave the second one's plain setting.
void setAttributes(Rect& r, LayerAttribute first, double firstValue, LayerAttribute second, double secondValue) {
    // Solves two equations of the form m × edge + s × size = value. MidX 100 and MaxX 150 give a
    // determinant of 0.5, an edge of (100 - 75) / 0.5 = 50 and a size of (150 - 100) / 0.5 = 100.
    const auto [m1, s1] = edgeAndSizeShare(first);
    const auto [m2, s2] = edgeAndSizeShare(second);
    const double determinant = m1 * s2 - s1 * m2;
    // The shares are 0, 0.5 or 1, which doubles hold exactly, so comparing with zero is reliable.
    if (determinant == 0) {
        setAttribute(r, second, secondValue);
        return;
    }
    const double edge = (firstValue * s2 - s1 * secondValue) / determinant;
    const double size = (m1 * secondValue - firstValue * m2) / determinant;
    if (isHorizontal(first)) {
        r.origin.x = edge;
        r.size.width = size;
    } else {
        r.origin.y = edge;
        r.size.height = size;
    }
}
}  // namespace

void Layer::layoutSublayers() {
    // The delegate goes first, so the constraints below start from the frames it set and have the
    // last word.
    if (const auto d = delegate()) d->layoutSublayers(*this);
    // The superlayer's own coordinates: its bounds.
    for (const auto& sub : sublayers_) {
        if (sub->constraints_.empty()) continue;
        // All constraints work on this local copy, and the sublayer gets a single setFrame() at
        // the end.
        Rect frame = sub->frame();
        // The first constraint applied on each axis, for a second one to join.
        std::optional<std::pair<LayerAttribute, double>> horizontal;
        std::optional<std::pair<LayerAttribute, double>> vertical;
        for (const auto& c : sub->constraints_) {
            std::optional<Rect> source;
            // This name is taken before the siblings are searched, so a sibling called
            // "superlayer" cannot be a source.
            if (c.sourceName == "superlayer") {
                source = model_.bounds;
            } else {
                for (const auto& sibling : sublayers_) {
                    // Of several siblings with the same name, the last one counts. Sublayers are
                    // resolved in list order, so an earlier sibling gives its new frame and a
                    // later one the frame it had before.
                    if (sibling != sub && sibling->name() == c.sourceName) source = sibling->frame();
                }
            }
            // A constraint whose source is not found is skipped, and the others still apply.
            if (!source) continue;
            // Scale 0.5 of a source width of 200 with offset 10 gives 110.
            const double value = c.scale * layerAttributeOf(*source, c.sourceAttribute) + c.offset;
            auto& axis = isHorizontal(c.attribute) ? horizontal : vertical;
            if (axis) {
                setAttributes(frame, axis->first, axis->second, c.attribute, value);
            } else {
                setAttribute(frame, c.attribute, value);
            }
            // The newest constraint takes the slot, so a third one on an axis is solved together
            // with the second, not the first.
            axis = std::pair{c.attribute, value};
        }
        sub->setFrame(frame);
    }
}

}  // namespace plat
