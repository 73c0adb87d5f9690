/*
 * Drives the portrait background on bare views and checks which picture it holds and which one its
 * layer carries. A test loads the backdrop, asks for a picture or a mode, then moves the clock
 * with advance() or settle() so that fades and the photo timer run, and compares pictures mostly
 * by pointer. The last two tests cover the weak pointer to a part of an owner, and the bar that
 * repeats the background's lowest rows in the main view.
 */
#include "PortraitPageFixture.h"

#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "views/WeakPart.h"
#include "views/portrait/background/AccelerateBlur.h"
#include "views/portrait/background/ImageAttribute.h"
#include "views/portrait/background/PortraitBackdrop.h"
#include "views/portrait/background/PortraitCopyBar.h"
#include "views/portrait/photos/PhotoImageData.h"
#include "views/portrait/photos/PhotoImageHandler.h"
#include "views/portrait/photos/PortraitURLViewModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Picture = std::shared_ptr<plat::Image>;

// The value is copied as it lies in memory. On a little-endian machine 0xFF0000FF becomes the
// bytes FF 00 00 FF, which the tests call red: red is the lowest byte and alpha the highest.
Picture solid(std::uint32_t pixel, int width = 4, int height = 4) {
    auto picture =
        std::make_shared<plat::Image>(plat::Size{static_cast<double>(width), static_cast<double>(height)}, 1.0);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by stride() rather than width * 4, since a row may be longer than its
        // pixels.
        for (int x = 0; x < width; ++x) std::memcpy(picture->data() + y * picture->stride() + x * 4, &pixel, 4);
    }
    picture->markDirty();
    return picture;
}

std::shared_ptr<plat::View> layered(const plat::Rect& frame) {
    auto view = std::make_shared<plat::View>(frame);
    view->setLayer(std::make_shared<plat::Layer>());
    view->setWantsLayer(true);
    return view;
}

/// A backdrop on views of its own, with no page, held as the page holds it:
/// by value in an owner whose lifetime its timers follow.
class PortraitBackdropTest : public test::PortraitPageTest {
protected:
    struct Owner {
        PortraitBackdrop backdrop{test::programViewContext()};
    };

    // The owner is made after the base class is set up and dropped before it is torn down, so the
    // backdrop works only while what the base class prepares is there.
    void SetUp() override {
        PortraitPageTest::SetUp();
        owner = std::make_shared<Owner>();
    }
    void TearDown() override {
        owner.reset();
        PortraitPageTest::TearDown();
    }

    PortraitBackdrop& backdrop() { return owner->backdrop; }

    // Tests that use the backdrop call this before asking it for a picture, as it hands over the
    // views the pictures go into.
    void load(PortraitBackground mode) { backdrop().load(owner, {}, background, cover, {}, mode); }

    /// Files one singer's photos in the handler, as the song's list does.
    std::vector<Picture> filePhotos(std::vector<std::uint32_t> pixels) {
        std::vector<Picture> pictures;
        for (const auto pixel : pixels) {
            auto photo = std::make_shared<PortraitURLViewModel>();
            photo->singerID = "Singer";
            photo->image = solid(pixel);
            // PhotoImageData refers to its photo weakly, so this list keeps the photo alive.
            // Without it the handler's entries would lead nowhere after the loop.
            photos.push_back(photo);
            pictures.push_back(photo->image);
            backdrop().photoImageHandler()->addData(std::make_shared<PhotoImageData>(PhotoImageData{photo}), "Singer");
        }
        return pictures;
    }

    // Gives the picture set on the layer, not the mixture a running fade presents.
    Picture shown() const { return background->layer()->contents(); }

    std::shared_ptr<Owner> owner;
    const std::shared_ptr<plat::View> background = layered({0, 0, 100, 80});
    // Built without a layer, unlike the background, so a test can see load() add one.
    const std::shared_ptr<plat::View> cover = std::make_shared<plat::View>(plat::Rect{0, 0, 40, 40});
    std::vector<std::shared_ptr<PortraitURLViewModel>> photos;
};

TEST_F(PortraitBackdropTest, LoadsTheBlurredCoverInAlbumModeAndTheDefaultPictureForPhotos) {
    // The song's cover as the hub holds it is blurred into the background.
    const auto hubCover = solid(0xFF0000FFu, 30, 30);
    // The cover must be in the hub before load(), which is what picks it up and blurs it.
    hub().updateValue(valueOfImage(hubCover), "alumbImage", HubValueKind::PlayAttribute, false);
    load(PortraitBackground::kAlbum);
    ASSERT_TRUE(backdrop().defaultCover());
    ASSERT_TRUE(cover->layer()) << "the cover gets a layer to hold its picture";
    EXPECT_FALSE(cover->layer()->contents());
    backdrop().showDefaultCoverIfBlank();
    advance(0);
    EXPECT_EQ(cover->layer()->contents(), backdrop().defaultCover());
    ASSERT_TRUE(shown());
    // The expected blur is made afresh from the same cover. It is a separate object, so size and
    // centre pixel are compared instead of pointers.
    const auto blurred = accelerateBlurWithImage(hubCover);
    EXPECT_EQ(shown()->pixelWidth(), blurred->pixelWidth());
    EXPECT_EQ(shown()->pixel(blurred->pixelWidth() / 2, blurred->pixelHeight() / 2),
              blurred->pixel(blurred->pixelWidth() / 2, blurred->pixelHeight() / 2));
    // With the cover gone from the hub and the layer blanked, the second load can only show the
    // handler's default picture.
    hub().updateValue(plat::Value::null(), "alumbImage", HubValueKind::PlayAttribute, false);

    background->layer()->setContents(nullptr);
    load(PortraitBackground::kSingerPhotos);
    EXPECT_EQ(shown(), backdrop().photoImageHandler()->getDefaultImage());
    EXPECT_FALSE(backdrop().hasSingerPhoto());
}

TEST_F(PortraitBackdropTest, CrossFadesOnceToEachNewPictureAndEndsOnTheNewest) {
    load(PortraitBackground::kAlbum);
    const auto red = solid(0xFF0000FFu);
    const auto blue = solid(0xFFFF0000u);
    backdrop().setPortraitWithImage(red);
    EXPECT_EQ(backdrop().currentImage(), red);
    settle();
    EXPECT_EQ(shown(), red);

    // The same picture again starts no fade; a fade cut short leaves the newer one.
    backdrop().setPortraitWithImage(red);
    advance(0);
    EXPECT_FALSE(background->layer()->animationForKey("contentsAnimation"));
    backdrop().setPortraitWithImage(blue);
    // Blue's fade is cut short after 0.1 s. When both fades have run out red must remain, so the
    // end of the older fade may not put blue back.
    advance(0.1);
    backdrop().setPortraitWithImage(red);
    settle();
    EXPECT_EQ(shown(), red);
    EXPECT_EQ(backdrop().currentImage(), red);
}

TEST_F(PortraitBackdropTest, PhotoModeTurnsThePhotosEveryThirtySecondsAndAlbumModeStops) {
    load(PortraitBackground::kSingerPhotos);
    const auto pictures = filePhotos({0xFF0000FFu, 0xFF00FF00u});
    // The handler begins one past the drawn place, so a draw of 0 with two photos shows the second
    // photo first and then the first. The check below accepts either order.
    backdrop().photoImageHandler()->setRandomSource([] { return 0u; });

    backdrop().enterMode(PortraitBackground::kSingerPhotos, false);
    advance(0);
    const auto first = backdrop().currentImage();
    ASSERT_TRUE(first == pictures[0] || first == pictures[1]) << "the cycle shows a photo at once";
    advance(29);
    EXPECT_EQ(backdrop().currentImage(), first);
    // 29 s and 1.5 s make 30.5 s, just past the first turn and well before the second.
    advance(1.5);
    EXPECT_NE(backdrop().currentImage(), first) << "the next photo after 30 s";

    backdrop().enterMode(PortraitBackground::kAlbum, false);
    advance(0);
    const auto album = backdrop().currentImage();
    EXPECT_NE(album, pictures[0]);
    EXPECT_NE(album, pictures[1]);
    // Long enough for two turns of 30 s, had the timer gone on.
    advance(61);
    EXPECT_EQ(backdrop().currentImage(), album) << "no photo after the album mode";
}

TEST_F(PortraitBackdropTest, APhotoHiddenWhileShownIsReplacedAndAStoppedSongForgetsThem) {
    load(PortraitBackground::kSingerPhotos);
    const auto pictures = filePhotos({0xFF0000FFu, 0xFF00FF00u});
    backdrop().photoImageHandler()->setRandomSource([] { return 0u; });
    backdrop().changeImage();
    const auto first = backdrop().currentImage();
    ASSERT_TRUE(first);
    backdrop().updateBackImage();
    EXPECT_EQ(backdrop().currentImage(), first) << "a shown photo that stays is kept";
    // Only the photo on screen is hidden, so the other one is still there to replace it.
    for (const auto& photo : photos) {
        if (photo->image == first) photo->hidden = true;
    }
    backdrop().updateBackImage();
    EXPECT_NE(backdrop().currentImage(), first);

    // Type 1 is the album mode. There a stopped song leaves no background picture, while the cover
    // falls back to the default one.
    storeBackgroundType(1);
    backdrop().songDidStop();
    EXPECT_FALSE(backdrop().currentImage());
    EXPECT_TRUE(backdrop().photoImageHandler()->getSingerNames().empty());
    EXPECT_FALSE(backdrop().hasSingerPhoto());
    ASSERT_TRUE(cover->layer());
    EXPECT_EQ(cover->layer()->contents(), backdrop().defaultCover());
}

TEST(WeakPartTest, APartsWeakPointerLivesAndDiesWithItsOwner) {
    struct Owner {
        int part = 7;
    };
    auto owner = std::make_shared<Owner>();
    // The weak pointer aims at the part but shares the owner's lifetime, so lock() gives the
    // address of the member itself.
    const auto weak = weakPart(std::weak_ptr<void>(owner), &owner->part);
    ASSERT_EQ(weak.lock().get(), &owner->part);
    EXPECT_EQ(*weak.lock(), 7);
    // The pointers locked above were temporaries. One kept in a variable would hold the owner
    // alive, and this reset would not expire the part.
    owner.reset();
    EXPECT_TRUE(weak.expired()) << "no callback reaches a part of an owner that is gone";
    EXPECT_TRUE(weakPart(std::weak_ptr<void>(owner), static_cast<int*>(nullptr)).expired());
}

TEST_F(PortraitBackdropTest, TheCopyBarShowsTheBackgroundsLowestRowsDarkenedInTheMainView) {
    // Hides the fixture's view of the same name. Its top at 10 is what shortens the bar: from 10
    // down to the height of 30 leaves 20 rows.
    const auto background = layered({0, 10, 100, 80});
    // The picture's lowest 20 rows differ from the rest.
    auto picture = solid(0xFF0000C8u, 100, 80);
    const std::uint32_t low = 0xFFC86400u;
    for (int y = 60; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) std::memcpy(picture->data() + y * picture->stride() + x * 4, &low, 4);
    }
    picture->markDirty();
    // The layer gets a grey of its own, so the pixel read from the bar tells which of the two
    // pictures was drawn.
    background->layer()->setContents(solid(0xFFC8C8C8u, 100, 80));

    PortraitCopyBar bar{WindowManager::shared()};
    bar.show(30, *background, picture);
    ASSERT_TRUE(bar.view());
    EXPECT_EQ(bar.view()->superview(), mainForm->main);
    EXPECT_EQ(bar.view()->frame(), (plat::Rect{0, 10, 100, 20})) << "up to the height, from the background's top";
    const auto drawn = bar.view()->layer()->contents();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelHeight(), 20);
    // Black at half halves each colour byte: C8 becomes 64 and 64 becomes 32, so FFC86400 turns
    // into FF643200 with alpha unchanged.
    EXPECT_EQ(drawn->pixel(50, 10), 0xFF643200u) << "the given picture, not the layer's, under black at half";

    // The first bar is held here because show() puts another view in its place, and the old one
    // must then be out of the main view.
    const auto first = bar.view();
    bar.show(30, *background, nullptr);
    EXPECT_FALSE(first->superview()) << "a second copy replaces the first";
    EXPECT_EQ(bar.view()->layer()->contents()->pixel(50, 10), 0xFF646464u) << "else what the layer shows";

    bar.remove();
    EXPECT_FALSE(bar.view());
    EXPECT_EQ(mainForm->main->subviews().size(), 0u);
}

}  // namespace
