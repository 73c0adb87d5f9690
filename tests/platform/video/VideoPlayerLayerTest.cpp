/*
 * Renders a video layer off screen and reads its middle pixel in three states: with no player,
 * with one just attached, and with one already destroyed. Opaque black is expected each time.
 */
#include "platform/graphics/Image.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/Transaction.h"
#include "platform/video/VideoPlayer.h"
#include "platform/video/VideoPlayerLayer.h"

#include "support/GeneratedMedia.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::shared_ptr<plat::VideoPlayer> makePlayer(const char* media) {
    const std::string url = "file://" + test::generatedMedia(media).string();
    return std::make_shared<plat::VideoPlayer>(plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>(url)));
}

TEST(VideoPlayerLayerTest, HoldsItsPlayerWeaklyAndShowsBlackWithoutAPicture) {
    const auto layer = std::make_shared<plat::VideoPlayerLayer>();
    plat::Transaction::withoutActions([&] { layer->setBounds({0, 0, 40, 30}); });
    EXPECT_EQ(plat::renderLayer(*layer, 1).pixel(20, 15), 0xff000000u) << "black before any player";
    auto player = makePlayer("mv.mp4");
    layer->setPlayer(player);
    EXPECT_EQ(layer->player(), player);
    EXPECT_EQ(plat::renderLayer(*layer, 1).pixel(20, 15), 0xff000000u) << "black before the first picture";
    // This local pointer is the test's only strong reference, so the reset must destroy the
    // player. A layer that owned it would still return it below, and rendering must cope with the
    // expired pointer.
    player.reset();
    EXPECT_EQ(layer->player(), nullptr) << "the layer kept its player alive";
    EXPECT_EQ(plat::renderLayer(*layer, 1).pixel(20, 15), 0xff000000u);
}

}  // namespace
