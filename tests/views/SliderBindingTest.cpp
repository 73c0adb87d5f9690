/*
 * Sends play attributes through the hub and follows them by way of PlayViewHandler to a real
 * slider and the width of its played layer. The hub's values are in milliseconds and the slider's
 * in seconds.
 */
#include "views/mini/Slider.h"

#include "ControlSettingsFixture.h"
#include "foundation/user/UserManager.h"
#include "platform/layer/Layer.h"
#include "player/controls/PlayViewHandler.h"

#include <gtest/gtest.h>

namespace {

/// The player binding drives a real slider in seconds from the hub.
class SliderBindingTest : public test::ControlSettingsTest {
protected:
    // The user manager is created once before the first test, so that none of them creates it
    // midway.
    static void SetUpTestSuite() { UserManager::shared(); }

    static void attribute(const std::string& key, plat::Value value) {
        hub().updateValue(std::move(value), key, HubValueKind::PlayAttribute, true);
    }
};

TEST_F(SliderBindingTest, PositionReportsMoveThePlayedPartUnlessHeld) {
    const auto slider = Slider::create({0, 0, 100, 10});
    slider->setLineHeight(2);
    PlayViewHandler::Controls controls;
    controls.progress = slider;
    // The handler has to stay alive for the whole test, since it links the hub to the slider.
    const PlayViewHandler handler(controls);

    hub().updateValue(200'000, "playDuration", HubValueKind::PlayAttribute, false);
    attribute("playPosition", 50'000);
    EXPECT_EQ(slider->max(), 200);
    EXPECT_EQ(slider->current(), 50);
    // 50 of 200 seconds on a bar 100 wide gives 25.
    EXPECT_DOUBLE_EQ(slider->forLayer()->frame().width(), 25);

    attribute("playPosition", 150'000);
    EXPECT_DOUBLE_EQ(slider->forLayer()->frame().width(), 75);

    // A song that ends takes the bar back to its start.
    attribute("playStatus", plat::Value{{"status", 8}});
    EXPECT_EQ(slider->current(), 0);
    EXPECT_DOUBLE_EQ(slider->forLayer()->frame().width(), 0);
}

}  // namespace
