#include "platform/video/VideoPlayerLayer.h"

#include "platform/graphics/Image.h"
#include "platform/layer/Transaction.h"
#include "platform/video/VideoPlayer.h"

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
        return;
    }
    const std::shared_ptr<Image>& frame = player->currentFrame();
    // Setting the contents is all a window needs to see: a mark to display
    // would have it repaint all of itself, not just the picture's box.
    if (frame != contents()) setContents(frame);
    // Told before the first picture too, so that not even that one is
    // converted at a size nobody shows.
    const Rect b = bounds();
    if (b.width() <= 0 || b.height() <= 0) return;
    player->setVideoOutputSize({std::round(b.width() * contentsScale()), std::round(b.height() * contentsScale())});
}

}  // namespace plat
