#include "platform/video/VideoPlayerLayer.h"

#include "platform/graphics/Image.h"
#include "platform/layer/Transaction.h"
#include "platform/video/VideoPlayer.h"

#include <algorithm>
#include <cmath>

namespace plat {

VideoPlayerLayer::VideoPlayerLayer() {
    Transaction::withoutActions([this] { setBackgroundColor(Color{0, 0, 0, 1}); });
    setContentsGravity("resizeAspect");
}

VideoPlayerLayer::~VideoPlayerLayer() = default;

void VideoPlayerLayer::setPlayer(const std::shared_ptr<VideoPlayer>& player) {
    frames_ = {};
    player_ = player;
    if (player) {
        frames_ = player->addFrameObserver([this] { showCurrentFrame(); });
    }
    showCurrentFrame();
}

void VideoPlayerLayer::showCurrentFrame() {
    const auto player = player_.lock();
    if (!player) {
        if (contents()) setContents(nullptr);
        setNeedsDisplay();
        return;
    }
    const std::shared_ptr<Image>& frame = player->currentFrame();
    if (frame != contents()) setContents(frame);
    setNeedsDisplay();
    // The picture's pixels within the bounds, aspect kept.
    const Size natural = player->currentItem()->presentationSize();
    const Rect b = bounds();
    if (natural.width <= 0 || natural.height <= 0 || b.width() <= 0 || b.height() <= 0) return;
    const double scale = std::min(b.width() / natural.width, b.height() / natural.height) * contentsScale();
    player->setVideoOutputSize({std::max(1.0, std::round(natural.width * scale)), std::max(1.0, std::round(natural.height * scale))});
}

}  // namespace plat
