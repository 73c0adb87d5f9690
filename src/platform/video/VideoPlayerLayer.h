#pragma once

#include "platform/layer/Layer.h"
#include "platform/subscription/Subscription.h"

#include <memory>

namespace plat {

class VideoPlayer;

/// A layer that shows its player's current picture on the layer's own
/// background, fitted into the bounds with its aspect kept and centred.
/// Before the first picture, and once the player has gone, only the
/// background shows; it starts opaque black. The player is held weakly:
/// whoever owns the player decides how long it lives. The layer tells the
/// player the pixels it shows the picture in, so that pictures come
/// converted to that size and drawing one is a copy.
///
/// Thread contract: main thread only.
class VideoPlayerLayer : public Layer {
public:
    VideoPlayerLayer();
    ~VideoPlayerLayer() override;

    /// Nothing when none was set or the player has gone.
    std::shared_ptr<VideoPlayer> player() const { return player_.lock(); }
    void setPlayer(const std::shared_ptr<VideoPlayer>& player);

private:
    /// Takes the player's current picture (or none) as the contents.
    void showCurrentFrame();

    std::weak_ptr<VideoPlayer> player_;
    Subscription frames_;
};

}  // namespace plat
