/*
 * Fills a button's image and title with a moving wave that rises to show progress. `setCurrent`
 * starts or stops a repeating timer, and each tick moves the level, swell and phase and then
 * rebuilds the path of the shape layer. The mask layer holds a rendering of the button's ordinary
 * look, so the wave shows only where that look has pixels. The mask is therefore rendered again
 * after a change of image or frame. Layers must exist before `setUp`, which reads their size.
 */
#include "foundation/controls/ProgressButton.h"

#include "foundation/dispatch/BlockTimer.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/ShapeLayer.h"
#include "platform/layer/Transaction.h"
#include "platform/view/Screen.h"

#include <cmath>

namespace {

constexpr double kWaveCycleSpan = 4.052654523130833;  // 1.29 π over the width
constexpr double kWaveGrowth = 0.85;
constexpr double kWaveSpeed = 0.12732395447351627;  // 0.4 ÷ π per tick
constexpr float kVariableLow = 1.0f;
constexpr float kVariableHigh = 1.6f;
constexpr float kVariableStep = 0.01f;
const plat::Color kWaveColor{0.2627, 0.6274, 1.0, 1.0};

// The button draws flipped: turning the wave's layers over lets the wave
// count y downwards too, so its edge at the frame height is the bottom.
constexpr plat::Transform kFlipped{1, 0, 0, -1, 0, 0};

}  // namespace

std::shared_ptr<ProgressButton> ProgressButton::create(const plat::Rect& frame) {
    std::shared_ptr<ProgressButton> button(new ProgressButton(frame));
    button->_innerInit();
    return button;
}

ProgressButton::~ProgressButton() {
    if (timer_) timer_->invalidate();
}

void ProgressButton::awakeFromNib() {
    // The base set-up removes the view's layer, so it has to come before `buildLayers`, which asks
    // for one again.
    PolymButton::awakeFromNib();
    buildLayers();
    setUp();
}

void ProgressButton::buildLayers() {
    // The wave lives in layers: the button needs one of its own.
    setWantsLayer(true);
    shapeLayer_ = std::make_shared<plat::ShapeLayer>();
    maskLayer_ = std::make_shared<plat::Layer>();
    plat::Transaction::withoutActions([&] {
        layer()->addSublayer(shapeLayer_);
        shapeLayer_->setFrame(bounds());
        shapeLayer_->setTransform(kFlipped);
        maskLayer_->setFrame(bounds());
        maskLayer_->setTransform(kFlipped);
        shapeLayer_->setMask(maskLayer_);
    });
    renderMask();
    frameSubscription_ = observeFrame(0, [this](const plat::Rect& frame) { frameChanged(frame); });
}

void ProgressButton::setUp() {
    waterWaveHeight_ = shapeLayer_->bounds().height() * 0.5;
    waterWaveWidth_ = shapeLayer_->bounds().width();
    setWaveColor(kWaveColor);
    waveGrowth_ = kWaveGrowth;
    waveSpeed_ = kWaveSpeed;
    resetProperty();
}

void ProgressButton::resetProperty() {
    // With y counting downwards, the frame height is the bottom edge, so the wave starts out
    // empty.
    currentWavePointY_ = frame().height();
    variable_ = kVariableHigh;
    increase_ = false;
    offsetX_ = 0;
}

void ProgressButton::frameChanged(const plat::Rect& frame) {
    waterWaveHeight_ = frame.height() * 0.5;
    waterWaveWidth_ = frame.width();
    // Spreads the same angle over whatever width the button has: at 100 points it is about 0.0405
    // radians per point, roughly two thirds of a sine period in all. A zero width would divide by
    // zero, so the old value stays.
    if (frame.width() > 0) waveCycle_ = kWaveCycleSpan / frame.width();
    // A level at or above the top edge, such as one set while the button had no height, starts
    // again from the bottom.
    if (currentWavePointY_ <= 0) currentWavePointY_ = frame.height();
    const plat::Rect wave{0, 0, frame.width(), frame.height()};
    plat::Transaction::withoutActions([&] {
        shapeLayer_->setFrame(wave);
        maskLayer_->setFrame(wave);
    });
    renderMask();
}

void ProgressButton::setWaveColor(const plat::Color& color) {
    waveColor_ = color;
    if (shapeLayer_) plat::Transaction::withoutActions([&] { shapeLayer_->setFillColor(color); });
}

void ProgressButton::setCurrent(long current) {
    current_ = current;
    if (current_ == 0) {
        stopWave();
        return;
    }
    // `animateWave` divides by `max_`, so the timer is started only for a range that is not zero.
    if (max_ != 0) {
        startWave();
        return;
    }
    // No range: no water line to aim at. The button shows empty.
    stopWave();
    if (shapeLayer_) shapeLayer_->setPath({});
}

void ProgressButton::startWave() {
    // A running timer is kept: its next tick reads the new `current_`, and the wave goes on
    // without a jump.
    if (timer_ || !shapeLayer_) return;
    timer_ = zq_scheduledTimerWithTimeInterval(kTickSeconds, true, [weak = weak_from_this()] {
        if (const auto view = weak.lock()) static_cast<ProgressButton&>(*view).animateWave();
    });
}

void ProgressButton::stopWave() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    resetProperty();
}

void ProgressButton::animateWave() {
    // The amplitude swings between about 1.0 and 1.6 points, taking some 60 ticks each way.
    variable_ += increase_ ? kVariableStep : -kVariableStep;
    if (variable_ <= kVariableLow) increase_ = true;
    if (variable_ >= kVariableHigh) increase_ = false;
    waveAmplitude_ = variable_;

    // `waterWaveHeight_` is half the height, hence the doubling. For a height of 40 with 25 of 100
    // done, the target is 0.75 × 20 × 2 = 30, a quarter up from the bottom. Starting at 40 and
    // moving 0.85 per tick, the level gets there in 12 ticks. This step only ever raises the
    // water.
    const double target = (1.0 - static_cast<double>(current_) / static_cast<double>(max_)) * waterWaveHeight_ * 2;
    if (currentWavePointY_ > target) currentWavePointY_ -= waveGrowth_;
    offsetX_ += waveSpeed_;
    setCurrentFirstWaveLayerPath();
}

void ProgressButton::setCurrentFirstWaveLayerPath() {
    const double height = frame().height();
    plat::Path path;
    path.moveTo({0, currentWavePointY_});
    // Samples the sine once per point; the two lines after the loop close the shape along the
    // bottom edge, so everything below the wave is filled.
    for (double x = 0; x <= waterWaveWidth_; x += 1) {
        path.lineTo({x, waveAmplitude_ * std::sin(waveCycle_ * x + offsetX_) + currentWavePointY_});
    }
    path.lineTo({waterWaveWidth_, height});
    path.lineTo({0, height});
    path.close();
    shapeLayer_->setPath(std::move(path));
}

void ProgressButton::updateImage() {
    PolymButton::updateImage();
    renderMask();
}

void ProgressButton::renderMask() {
    // The base `awakeFromNib` calls `updateImage` before the layers are built, so a missing mask
    // is expected here.
    if (!maskLayer_) return;
    const plat::Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0) {
        maskLayer_->setContents(nullptr);
        return;
    }
    const double scale = plat::Screen::mainScreen()->backingScaleFactor();
    auto mask = std::make_shared<plat::Image>(size, scale);
    cairo_t* cr = cairo_create(mask->surface());
    // Lets the drawing code work in points while the surface has the screen's pixel density.
    cairo_scale(cr, scale, scale);
    {
        // The inner block ends the wrapper's life before `cairo_destroy` gives up the `cr` it
        // draws with.
        plat::GraphicsContext context(cr, true);
        PolymButton::draw(context, bounds());
    }
    cairo_destroy(cr);
    maskLayer_->setContents(std::move(mask));
}
