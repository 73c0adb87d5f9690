#include "platform/video/VideoPlayerLayer.h"

#include "platform/layer/Transaction.h"
#include "platform/video/VideoPlayer.h"

namespace plat {

VideoPlayerLayer::VideoPlayerLayer() {
    Transaction::withoutActions([this] { setBackgroundColor(Color{0, 0, 0, 1}); });
}

VideoPlayerLayer::~VideoPlayerLayer() = default;

void VideoPlayerLayer::setPlayer(const std::shared_ptr<VideoPlayer>& player) {
    player_ = player;
    setContents(nullptr);
}

}  // namespace plat
