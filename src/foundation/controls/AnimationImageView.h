#pragma once

#include "platform/view/View.h"

#include <cstdint>
#include <memory>

namespace plat {
class Image;
class RunLoopTimer;
}

/// Plays a horizontal strip of equally wide frames in a loop, stretching
/// the current frame over the bounds.
///
/// Thread contract: main thread only.
class AnimationImageView : public plat::View {
public:
    using View::View;
    ~AnimationImageView() override;

    const std::shared_ptr<plat::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<plat::Image> image);
    std::int64_t imageCount() const { return imageCount_; }
    void setImageCount(std::int64_t count) { imageCount_ = count; }
    /// Seconds for one pass over all frames.
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    std::int64_t currentIndex() const { return currentIndex_; }
    void setCurrentIndex(std::int64_t index) { currentIndex_ = index; }
    /// The running timer, or nothing.
    const std::shared_ptr<plat::RunLoopTimer>& animationTimer() const { return animationTimer_; }

    /// Ticks every duration ÷ count seconds; a second call while running
    /// keeps the one timer. Does nothing until the count is at least 1.
    void start();
    /// Stops on the current frame; `start` goes on from it.
    void stop();

    std::string className() const override { return "AnimationImageView"; }
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override;

private:
    void tick();

    std::shared_ptr<plat::Image> image_;
    std::int64_t imageCount_ = 0;
    double duration_ = 0;
    std::int64_t currentIndex_ = 0;
    std::shared_ptr<plat::RunLoopTimer> animationTimer_;
};
