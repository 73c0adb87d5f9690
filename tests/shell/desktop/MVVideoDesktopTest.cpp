#include "mv/MVView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/audio/ManualAudioDevice.h"
#include "platform/video/VideoPlayer.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Window.h"
#include "shell/mv/MVViewController.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "support/GeneratedMedia.h"
#include "support/ProgramViewContext.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

// The video page's view showing "mvcolours.mp4" (320x180: its upper half
// red, green and blue second by second, its lower half white) in a window
// of the desktop back-end, its sound played on the manual device, so that
// the test decides what is heard and reads the pixels back.

namespace mvvideodesktop {

using plat::ManualAudioDevice;

enum class Colour { Red, Green, Blue, White, Black, Other };

Colour colourOf(const std::array<int, 3>& rgb) {
    const auto high = [](int v) { return v > 190; };
    const auto low = [](int v) { return v >= 0 && v < 60; };
    if (high(rgb[0]) && high(rgb[1]) && high(rgb[2])) return Colour::White;
    if (high(rgb[0]) && low(rgb[1]) && low(rgb[2])) return Colour::Red;
    if (low(rgb[0]) && high(rgb[1]) && low(rgb[2])) return Colour::Green;
    if (low(rgb[0]) && low(rgb[1]) && high(rgb[2])) return Colour::Blue;
    if (low(rgb[0]) && low(rgb[1]) && low(rgb[2])) return Colour::Black;
    return Colour::Other;
}

class MVVideoDesktopTest : public testing::Test {
protected:
    /// A window of `width` x `height` showing the page's view over all of it.
    void open(int width, int height) {
        desktoptest::backend();
        ManualAudioDevice::shared().takePlayed();
        MVViewController::registerClasses(test::programViewContext());
        page_ = MVViewController::getController();
        ASSERT_TRUE(page_);
        width_ = width;
        height_ = height;
        window_ = desktoptest::mappedWindow(0, 0, width, height);
        const auto view = page_->view();
        view->setFrame({0, 0, static_cast<double>(width), static_cast<double>(height)});
        window_->contentView()->addSubview(view);
        const std::string url = "file://" + test::generatedMedia("mvcolours.mp4").string();
        player_ =
            std::make_shared<plat::VideoPlayer>(plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>(url)));
        page_->mvView()->setAvPlayer(player_);
        // What the player reports takes the loading look off the picture.
        page_->mvView()->playbackStatus(MvPlayBackStatus::Playing);
        page_->mvView()->playBuffering(true);
        ASSERT_TRUE(desktoptest::runUntil([&] {
            return item().status() == plat::VideoPlayerItem::Status::ReadyToPlay && item().isPlaybackLikelyToKeepUp();
        }));
    }
    void TearDown() override {
        if (page_) page_->view()->removeFromSuperview();
        player_.reset();
        if (window_) {
            window_->close();
            desktoptest::runUntil([&] {
                GtkWindow* gtk = desktoptest::gtkWindowOf(*window_);
                return !gtk || !gtk_widget_get_mapped(GTK_WIDGET(gtk));
            });
        }
        if (page_) {
            WindowManager::shared().closeViewController(page_);
            EXPECT_TRUE(desktoptest::runUntil(
                [] { return !WindowManager::shared().getViewController(MVViewController::name()); }));
        }
        page_ = nullptr;
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(MVViewController::name());
        plat::ClassRegistry<NativeControllerClass>::shared().unregisterClass(MVViewController::kClassName);
        ManualAudioDevice::shared().takePlayed();
    }

    plat::VideoPlayerItem& item() { return *player_->currentItem(); }
    std::array<int, 3> pixel(int x, int y) const { return desktoptest::pixelAt(*window_, x, y); }
    /// The middle of the picture's upper half and of its lower half, in a
    /// window whose picture fills its width.
    /// Off the middle, where the large paused control shows.
    std::array<int, 3> upper() const { return pixel(width_ / 4, height_ / 2 - width_ * 9 / 16 / 4); }
    std::array<int, 3> lower() const { return pixel(width_ / 4, height_ / 2 + width_ * 9 / 16 / 4); }
    bool shows(Colour colour) const {
        return desktoptest::runUntil([&] { return colourOf(upper()) == colour; });
    }
    /// Lets the device play until `seconds` are heard, without running the
    /// main loop.
    void hearUntil(double seconds) {
        while (player_->currentTime() < seconds - 1e-9) {
            ASSERT_TRUE(test::waitUntil([] { return ManualAudioDevice::shared().consume(1) == 1; }))
                << "no sound to play at " << player_->currentTime();
        }
    }

    test::ScopedEnv sink_{"PLIMO_AUDIO_SINK", "manual"};
    std::shared_ptr<MVViewController> page_;
    std::shared_ptr<plat::Window> window_;
    std::shared_ptr<plat::VideoPlayer> player_;
    int width_ = 0;
    int height_ = 0;
};

TEST_F(MVVideoDesktopTest, ThePictureOnScreenFollowsTheHeardSound) {
    ASSERT_NO_FATAL_FAILURE(open(640, 360));
    EXPECT_TRUE(shows(Colour::Red)) << "the first picture shows before playing: " << desktoptest::describe(upper());
    EXPECT_EQ(colourOf(lower()), Colour::White) << "upright: " << desktoptest::describe(lower());
    player_->play();
    struct Step {
        double heard;
        Colour upper;
    };
    for (const Step step : {Step{0.9, Colour::Red}, Step{1.1, Colour::Green}, Step{2.1, Colour::Blue}}) {
        hearUntil(step.heard);
        EXPECT_TRUE(shows(step.upper)) << "at " << step.heard << " s: " << desktoptest::describe(upper());
        EXPECT_EQ(colourOf(lower()), Colour::White) << "at " << step.heard << " s";
    }

    // Paused, the picture stays; a seek while paused shows its target.
    player_->pause();
    bool sought = false;
    player_->seekToTime(1.5, [&](bool) { sought = true; });
    EXPECT_TRUE(shows(Colour::Green)) << desktoptest::describe(upper());
    EXPECT_TRUE(desktoptest::runUntil([&] { return sought; }));
    EXPECT_EQ(player_->rate(), 0);
    EXPECT_TRUE(ManualAudioDevice::shared().consume(5) == 0) << "a paused video plays no sound";
}

TEST_F(MVVideoDesktopTest, AWidePictureInANarrowViewHasBlackBandsAboveAndBelow) {
    // 4:3: the 16:9 picture takes 480x270 in the middle of 480x360.
    ASSERT_NO_FATAL_FAILURE(open(480, 360));
    ASSERT_TRUE(shows(Colour::Red)) << desktoptest::describe(upper());
    for (const int y : {5, 40, 320, 355})
        EXPECT_EQ(colourOf(pixel(240, y)), Colour::Black) << "y " << y << ": " << desktoptest::describe(pixel(240, y));
    EXPECT_EQ(colourOf(pixel(240, 50)), Colour::Red) << desktoptest::describe(pixel(240, 50));
    EXPECT_EQ(colourOf(pixel(240, 310)), Colour::White) << desktoptest::describe(pixel(240, 310));
    EXPECT_EQ(colourOf(pixel(3, 180)), Colour::White) << "the picture spans the width";
}

TEST_F(MVVideoDesktopTest, APauseDimsThePictureInTheFirstFrameDrawn) {
    ASSERT_NO_FATAL_FAILURE(open(640, 360));
    ASSERT_TRUE(desktoptest::runUntil([&] { return colourOf(lower()) == Colour::White; }))
        << desktoptest::describe(lower());
    page_->mvView()->playbackStatus(MvPlayBackStatus::Paused);
    window_->contentView()->setNeedsDisplay();
    // No fade: the first drawing after the pause already has the mask whole.
    std::array<int, 3> first{-1, -1, -1};
    ASSERT_TRUE(desktoptest::runUntil([&] {
        first = lower();
        return first[0] < 250;
    })) << desktoptest::describe(first);
    EXPECT_NEAR(first[0], 204, 8) << desktoptest::describe(first);
    EXPECT_NEAR(first[1], 204, 8) << desktoptest::describe(first);
    EXPECT_NEAR(first[2], 204, 8) << desktoptest::describe(first);
}

}  // namespace mvvideodesktop
