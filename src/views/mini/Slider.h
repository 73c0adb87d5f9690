#pragma once

#include "platform/controls/Control.h"
#include "platform/graphics/Color.h"
#include "platform/layer/LayerDelegate.h"
#include "platform/subscription/Subscription.h"
#include "player/controls/PlayProgressControl.h"

#include <functional>
#include <memory>

namespace plat {
class Image;
class Layer;
class ShapeLayer;
class TrackingArea;
}

/// The thin progress bar of the player views: a track, a cached part, a
/// played part and a round knob, each a sublayer that is only sized and
/// coloured, so nothing is drawn by hand and nothing animates but the
/// knob showing and hiding. The slider never seeks by itself: the owner
/// pushes the position in with `setCurrent` and hears the user through
/// `dragAction` (each drag step) and `changeAction` (the release).
///
/// Thread contract: main thread only.
class Slider : public plat::Control, public plat::LayerDelegate, public PlayProgressControl {
public:
    using Action = std::function<void(Slider& slider)>;

    /// With its four layers and its tracking area, as an interface file
    /// places it.
    static std::shared_ptr<Slider> create(const plat::Rect& frame);

    double max() const { return max_; }
    /// Only stores: the bars follow at the next value or frame change.
    void setMax(double max) override;
    double min() const { return min_; }
    void setMin(double min) override;
    double current() const { return current_; }
    /// Dropped while a button is held, so the owner's position reports do
    /// not fight the user's drag.
    void setCurrent(double current) override;
    double cacheCurrent() const { return cacheCurrent_; }
    void setCacheCurrent(double cacheCurrent);

    const plat::Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const plat::Color& color);
    const plat::Color& foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(const plat::Color& color);
    const plat::Color& cacheColor() const { return cacheColor_; }
    void setCacheColor(const plat::Color& color);
    const plat::Color& ballColor() const { return ballColor_; }
    void setBallColor(const plat::Color& color);
    const std::shared_ptr<plat::Image>& slideBallImage() const { return slideBallImage_; }
    void setSlideBallImage(std::shared_ptr<plat::Image> image);

    unsigned lineHeight() const { return lineHeight_; }
    void setLineHeight(unsigned lineHeight);
    bool showBall() const { return showBall_; }
    void setShowBall(bool on);
    bool showWhenEnter() const { return showWhenEnter_; }
    void setShowWhenEnter(bool on);
    bool ballInside() const { return ballInside_; }
    void setBallInside(bool on) { ballInside_ = on; }
    bool showInside() const { return showInside_; }
    void setShowInside(bool on) { showInside_ = on; }
    /// Disabling also ends a press under way: no release will come for it.
    void setEnabled(bool on);

    const Action& dragAction() const { return dragAction_; }
    void setDragAction(Action action) { dragAction_ = std::move(action); }
    const Action& changeAction() const { return changeAction_; }
    void setChangeAction(Action action) { changeAction_ = std::move(action); }

    bool isMouseDown() const { return mouseDown_; }
    bool isMouseEnter() const { return mouseEnter_; }

    const std::shared_ptr<plat::Layer>& backLayer() const { return backLayer_; }
    const std::shared_ptr<plat::Layer>& cacheLayer() const { return cacheLayer_; }
    const std::shared_ptr<plat::Layer>& forLayer() const { return forLayer_; }
    const std::shared_ptr<plat::ShapeLayer>& ballLayer() const { return ballLayer_; }
    const std::shared_ptr<plat::TrackingArea>& trackingArea() const { return trackingArea_; }

    void updateTrackingAreas() override;
    void mouseDown(const plat::Event& event) override;
    void mouseDragged(const plat::Event& event) override;
    void mouseUp(const plat::Event& event) override;
    void mouseEntered(const plat::Event& event) override;
    void mouseExited(const plat::Event& event) override;

    plat::ActionAnswer actionForLayer(plat::Layer& layer, const std::string& key) override;
    std::string className() const override { return "Slider"; }

private:
    explicit Slider(const plat::Rect& frame) : Control(frame) {}

    void setUp();
    void frameChanged();
    void layoutTrack();
    void updatePart(plat::Layer& layer, double value);
    void updateBallPosition();
    void rebuildBall();
    void updateBallVisible();
    void takeValueFrom(const plat::Event& event);
    double partWidth(double value) const;
    double span() const;

    double max_ = 100;
    double min_ = 0;
    double current_ = 0;
    double cacheCurrent_ = 0;
    plat::Color backgroundColor_;
    plat::Color foregroundColor_;
    plat::Color cacheColor_;
    plat::Color ballColor_;
    std::shared_ptr<plat::Image> slideBallImage_;
    unsigned lineHeight_ = 0;
    bool showBall_ = false;
    bool showWhenEnter_ = false;
    bool ballInside_ = false;
    bool showInside_ = false;
    bool mouseDown_ = false;
    bool mouseEnter_ = false;
    Action dragAction_;
    Action changeAction_;

    std::shared_ptr<plat::Layer> backLayer_;
    std::shared_ptr<plat::Layer> cacheLayer_;
    std::shared_ptr<plat::Layer> forLayer_;
    std::shared_ptr<plat::ShapeLayer> ballLayer_;
    std::shared_ptr<plat::TrackingArea> trackingArea_;
    plat::Subscription frameSubscription_;
};
