#pragma once

#include "foundation/controls/PolymButton.h"
#include "platform/subscription/Subscription.h"

#include <memory>

namespace plat {
class Layer;
class RunLoopTimer;
class ShapeLayer;
}

/// An icon button whose icon fills with rippling water from the bottom as
/// `current` approaches `max`. The wave is a shape layer on the button's
/// layer, masked by the button's own drawing, so it shows only where the
/// icon is opaque. Set up at `awakeFromNib`, as its interface files do.
///
/// Thread contract: main thread only; the wave's timer runs on the main loop.
class ProgressButton : public PolymButton {
public:
    static constexpr double kTickSeconds = 0.3;

    static std::shared_ptr<ProgressButton> create(const plat::Rect& frame);
    ProgressButton() = default;
    ~ProgressButton() override;

    long max() const { return max_; }
    /// Only stores: the next `setCurrent` uses it.
    void setMax(long max) { max_ = max; }
    long current() const { return current_; }
    /// A value other than 0 runs the wave toward it; 0 stops the wave,
    /// whose last shape stays. Without a `max` there is no water to show.
    void setCurrent(long current);

    const plat::Color& waveColor() const { return waveColor_; }
    void setWaveColor(const plat::Color& color);

    void startWave();
    void stopWave();
    bool isWaving() const { return timer_ != nullptr; }
    /// One tick of the running wave: amplitude, water line, phase, path.
    void animateWave();

    double waveAmplitude() const { return waveAmplitude_; }
    double waveCycle() const { return waveCycle_; }
    double waveSpeed() const { return waveSpeed_; }
    double waveGrowth() const { return waveGrowth_; }
    double waterWaveHeight() const { return waterWaveHeight_; }
    double waterWaveWidth() const { return waterWaveWidth_; }
    double offsetX() const { return offsetX_; }
    double currentWavePointY() const { return currentWavePointY_; }
    float variable() const { return variable_; }
    bool increase() const { return increase_; }

    const std::shared_ptr<plat::ShapeLayer>& shapeLayer() const { return shapeLayer_; }
    const std::shared_ptr<plat::Layer>& maskLayer() const { return maskLayer_; }

    void awakeFromNib() override;
    /// Also renders the new look into the wave's mask.
    void updateImage() override;

    std::string className() const override { return "ProgressButton"; }

private:
    explicit ProgressButton(const plat::Rect& frame) : PolymButton(frame) {}

    void buildLayers();
    void setUp();
    void resetProperty();
    void setCurrentFirstWaveLayerPath();
    void frameChanged(const plat::Rect& frame);
    void renderMask();

    long max_ = 0;
    long current_ = 0;
    plat::Color waveColor_;
    std::shared_ptr<plat::RunLoopTimer> timer_;
    std::shared_ptr<plat::ShapeLayer> shapeLayer_;
    std::shared_ptr<plat::Layer> maskLayer_;
    double waveAmplitude_ = 0;
    double waveCycle_ = 0;
    double waveSpeed_ = 0;
    double waveGrowth_ = 0;
    double waterWaveHeight_ = 0;
    double waterWaveWidth_ = 0;
    double offsetX_ = 0;
    double currentWavePointY_ = 0;
    float variable_ = 1.6f;
    bool increase_ = false;
    plat::Subscription frameSubscription_;
};
