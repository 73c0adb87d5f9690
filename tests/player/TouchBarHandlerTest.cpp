/*
 * Drives a TouchBarHandler from both sides: presses on its controls are checked against the calls
 * the shell recorded, while hub values and window notices are checked against the images and
 * enabled states they produce. The handler reads the hub and the shell when it is made, so state
 * set before makeHandler() tests the first images and state set afterwards tests the notices.
 * Controls are looked up by identifier and the same item comes back each time, which lets a test
 * fetch a control again to see its current state. The last test checks the picture files behind
 * the image names.
 */
#include "player/controls/TouchBarHandler.h"

#include "ControlSettingsFixture.h"
#include "platform/graphics/Image.h"
#include "support/PlayerStatusPrint.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using plat::TouchBarButton;
using plat::TouchBarSegmentedControl;
using plat::Value;
using Calls = std::vector<std::string>;
using Ids = std::vector<std::string>;

class TouchBarHandlerTest : public test::ControlSettingsTest {
protected:
    std::unique_ptr<TouchBarHandler> makeHandler() { return std::make_unique<TouchBarHandler>(responder); }

    // Null when there is no such item or when its view is not a button. imageOf() dereferences the
    // result unchecked, so it is for identifiers known to hold a button.
    static std::shared_ptr<TouchBarButton> button(TouchBarHandler& handler, const char* identifier) {
        const auto item = handler.makeItemForIdentifier(identifier);
        return item ? std::dynamic_pointer_cast<TouchBarButton>(item->view()) : nullptr;
    }
    static std::shared_ptr<TouchBarSegmentedControl> group(TouchBarHandler& handler) {
        const auto item = handler.makeItemForIdentifier(TouchBarHandler::kGroupItem);
        return item ? std::dynamic_pointer_cast<TouchBarSegmentedControl>(item->view()) : nullptr;
    }
    static std::optional<std::string> imageOf(TouchBarHandler& handler, const char* identifier) {
        return button(handler, identifier)->image();
    }

    // Stands in as the responder for each handler a test makes. It belongs to the fixture, so it
    // outlives the handlers that are local to a test body.
    const std::shared_ptr<int> responder = std::make_shared<int>(0);
};

TEST_F(TouchBarHandlerTest, TheBarIsMadeOnceWithItsItemsInOrder) {
    auto handler = makeHandler();
    const auto bar = handler->getTouchBar();
    ASSERT_NE(bar, nullptr);
    // Pointer equality: a second request must give the same bar, not an equal new one.
    EXPECT_EQ(handler->getTouchBar(), bar);
    EXPECT_EQ(bar->customizationIdentifier(), "plimo.bar.delegatebar");
    // Seven identifiers, five of them the handler's own. The proxy and the flexible space only
    // hold places in the layout, so the delegate is expected to give null for them. The comparison
    // with both lists is sensitive to order.
    const Ids order{"plimo.control.modeitem",  "plimo.web.searchitem",         "plimo.control.likeitem",
                    "plimo.control.lyricitem", plat::kTouchBarOtherItemsProxy, plat::kTouchBarFlexibleSpace,
                    "plimo.control.groupitem"};
    EXPECT_EQ(bar->defaultItemIdentifiers(), order);
    EXPECT_EQ(bar->customizationAllowedItemIdentifiers(), order);

    // The bar asks its delegate: the kept items, none for the rest.
    for (const auto& id : order) {
        const auto item = bar->itemForIdentifier(id);
        const bool ours = id.starts_with("plimo.");
        EXPECT_EQ(item != nullptr, ours) << id;
        if (ours) {
            EXPECT_EQ(item->identifier(), id);
            // The same object has to come back, because the handler's later image changes must
            // reach the item that is already in the bar.
            EXPECT_EQ(item, bar->itemForIdentifier(id)) << "made once: " << id;
        }
    }
    EXPECT_EQ(bar->itemForIdentifier("plimo.control.other"), nullptr);

    const auto segments = group(*handler);
    ASSERT_NE(segments, nullptr);
    EXPECT_TRUE(segments->momentaryTracking());
    EXPECT_EQ(segments->imageForSegment(0), plat::kTouchBarSkipToStartTemplate);
    EXPECT_EQ(segments->imageForSegment(2), plat::kTouchBarSkipToEndTemplate);
    EXPECT_EQ(button(*handler, TouchBarHandler::kSearchItem)->title(), "");
    EXPECT_EQ(imageOf(*handler, TouchBarHandler::kSearchItem), "TouchBarSearch");
    for (const auto* id : {TouchBarHandler::kLikeItem, TouchBarHandler::kLyricItem, TouchBarHandler::kModeItem}) {
        EXPECT_EQ(button(*handler, id)->title(), " ") << id;
    }

    // The handler going leaves the bar without items.
    handler.reset();
    // The test still owns the bar here, so the bar outlives its delegate and a lookup must cope
    // with the delegate being gone.
    EXPECT_EQ(bar->itemForIdentifier(TouchBarHandler::kGroupItem), nullptr);
}

TEST_F(TouchBarHandlerTest, ClicksReachThePlayControls) {
    const auto handler = makeHandler();
    const auto segments = group(*handler);
    struct Case {
        int segment;
        Calls sent;
    };
    // The control has segments 0 to 2; 3 and -1 lie just outside on either side and must send
    // nothing. Segment 1 sends "play" because nothing is playing in this test.
    for (const auto& c : std::vector<Case>{{0, {"playPre"}}, {1, {"play"}}, {2, {"playNext"}}, {3, {}}, {-1, {}}}) {
        shell->calls.clear();
        segments->press(c.segment);
        EXPECT_EQ(shell->calls, c.sent) << c.segment;
        // A momentary control keeps no selection, so the index is back at -1 after a press, also
        // after one outside the range.
        EXPECT_EQ(segments->selectedSegment(), -1) << "momentary";
    }

    shell->calls.clear();
    button(*handler, TouchBarHandler::kSearchItem)->press();
    button(*handler, TouchBarHandler::kLyricItem)->press();
    button(*handler, TouchBarHandler::kModeItem)->press();
    // The like button is enabled only for the values 0 and 1, so the hub gets a usable value
    // before the press.
    hub().updateValue(1, "playLike", HubValueKind::PlayAttribute, true);
    button(*handler, TouchBarHandler::kLikeItem)->press();
    // Four presses give five calls, since search first restores the main window, leaving full
    // screen, and then opens the search. The strings must match what RecordingPlayerShell writes,
    // letter for letter.
    EXPECT_EQ(shell->calls, (Calls{"resetoreShow YES", "hotKeySearch", "show DesktopView", "show MiniView", "like"}));
}

TEST_F(TouchBarHandlerTest, PlayStatusesSwapOnlyTheMiddleSegment) {
    const auto handler = makeHandler();
    const auto segments = group(*handler);
    EXPECT_EQ(segments->imageForSegment(1), plat::kTouchBarPlayTemplate);  // stopped at creation
    using S = PlayerStatus;
    // The expected image alternates between pause and play, starting from the play image at
    // creation. Each row therefore needs a real change, and a notice that was missed fails at its
    // own row. Keep the alternation when adding a status.
    const std::vector<std::pair<PlayerStatus, const char*>> cases{
        {S::Ready, plat::kTouchBarPauseTemplate},     {S::OutputBufferFilled, plat::kTouchBarPlayTemplate},
        {S::Playing, plat::kTouchBarPauseTemplate},   {S::Paused, plat::kTouchBarPlayTemplate},
        {S::Buffering, plat::kTouchBarPauseTemplate}, {S::Stopped, plat::kTouchBarPlayTemplate},
        {S::Playing, plat::kTouchBarPauseTemplate},   {S::Ended, plat::kTouchBarPlayTemplate},
        {S::Playing, plat::kTouchBarPauseTemplate},   {S::Failed, plat::kTouchBarPlayTemplate},
        {S::Playing, plat::kTouchBarPauseTemplate},   {S::SourceSet, plat::kTouchBarPlayTemplate},
    };
    for (const auto& [status, image] : cases) {
        hub().updateValue(Value{{"status", playerStatusNumber(status)}}, "playStatus", HubValueKind::PlayAttribute,
                          true);
        EXPECT_EQ(segments->imageForSegment(1), image) << testing::PrintToString(status);
        // The outer segments are checked after each status, as an update that rewrote the whole
        // control could disturb them.
        EXPECT_EQ(segments->imageForSegment(0), plat::kTouchBarSkipToStartTemplate);
        EXPECT_EQ(segments->imageForSegment(2), plat::kTouchBarSkipToEndTemplate);
    }

    // A song playing when the handler is made shows the pause image.
    setPlayStatus(PlayingInfo::kStatusPlaying);
    // The temporary handler lives to the end of the full expression, long enough for the image to
    // be read.
    EXPECT_EQ(group(*makeHandler())->imageForSegment(1), plat::kTouchBarPauseTemplate);
}

TEST_F(TouchBarHandlerTest, TheLikeValueSetsImageAndEnabled) {
    struct Case {
        Value like;
        std::optional<std::string> image;
        bool enabled;
    };
    // Only 0 and 1 enable the button. A value of 2 clears the image altogether, and the 1 after it
    // shows that the button recovers from that. Null looks the same as -1: the plain image,
    // disabled.
    const std::vector<Case> cases{
        {1, "TouchBarLike", true}, {0, "TouchBarNoLike", true}, {-1, "TouchBarNoLike", false},
        {2, std::nullopt, false},  {1, "TouchBarLike", true},   {Value::null(), "TouchBarNoLike", false},
    };
    for (const auto& c : cases) {
        // Through the hub's notice, and read from the hub at creation.
        hub().updateValue(c.like, "playLike", HubValueKind::PlayAttribute, true);
        // The handler is gone after this statement, but the shared pointer keeps the button, which
        // still has the image and the enabled state it was last given.
        const auto like = button(*makeHandler(), TouchBarHandler::kLikeItem);
        EXPECT_EQ(like->image(), c.image) << c.like.toString();
        EXPECT_EQ(like->isEnabled(), c.enabled) << c.like.toString();
    }
    // This handler is made while the hub still holds the null of the last case, so the button
    // starts disabled. From here on the values can reach it only as notices, the first being the
    // change from null to 1.
    const auto handler = makeHandler();
    for (const auto& c : cases) {
        hub().updateValue(c.like, "playLike", HubValueKind::PlayAttribute, true);
        const auto like = button(*handler, TouchBarHandler::kLikeItem);
        EXPECT_EQ(like->image(), c.image) << c.like.toString();
        EXPECT_EQ(like->isEnabled(), c.enabled) << c.like.toString();
    }
}

TEST_F(TouchBarHandlerTest, FirstStatesFollowTheRegisteredWindows) {
    struct Case {
        const char* what;
        std::optional<test::RecordingPlayerShell::Window> lyric, mini;
        const char* lyricImage;
        const char* modeImage;
    };
    // A field left out of a Window keeps its default, so the first lyric window is also not hidden
    // and is showing. The mode image names the other mode: with the mini view hidden it is
    // TouchBarMiniMode, with it showing TouchBarMainMode. For a missing window the shell answers
    // hidden and not visible, which leads to the last row.
    const std::vector<Case> cases{
        {"lyric shown, mini hidden",
         {{.windowVisible = true}},
         {{.viewHidden = true}},
         "TouchBarLyricOpen",
         "TouchBarMiniMode"},
        {"lyric window hidden, mini showing",
         {{.windowVisible = false}},
         {{.viewHidden = false}},
         "TouchBarLyricClose",
         "TouchBarMainMode"},
        {"nothing registered", std::nullopt, std::nullopt, "TouchBarLyricClose", "TouchBarMiniMode"},
    };
    for (const auto& c : cases) {
        // The windows must be in place before the handler is made, because no notice is sent here
        // that would correct the images later.
        shell->windows.clear();
        if (c.lyric) shell->windows[std::string(PlayerShell::kDesktopView)] = *c.lyric;
        if (c.mini) shell->windows[std::string(PlayerShell::kMiniView)] = *c.mini;
        const auto handler = makeHandler();
        EXPECT_EQ(imageOf(*handler, TouchBarHandler::kLyricItem), c.lyricImage) << c.what;
        EXPECT_EQ(imageOf(*handler, TouchBarHandler::kModeItem), c.modeImage) << c.what;
    }
}

TEST_F(TouchBarHandlerTest, WindowNoticesSetTheLyricAndModeImages) {
    const auto handler = makeHandler();
    struct Case {
        const char* name;
        Value status;
        const char* lyricImage;
        const char* modeImage;
    };
    // The rows build on each other, as one handler hears them all and each row states both images.
    // MiniView true in the second row changes the mode image and leaves the lyric image open from
    // the first. The last row follows a true, so that an empty value read as false shows as a
    // change.
    const std::vector<Case> cases{
        {"DesktopView", Value{{"status", true}}, "TouchBarLyricOpen", "TouchBarMiniMode"},
        {"MiniView", Value{{"status", true}}, "TouchBarLyricOpen", "TouchBarMainMode"},
        {"MVView", Value{{"status", false}}, "TouchBarLyricOpen", "TouchBarMainMode"},  // not ours
        {"DesktopView", Value{{"size", 3}}, "TouchBarLyricClose", "TouchBarMainMode"},  // no status: NO
        {"MiniView", Value{{"status", false}}, "TouchBarLyricClose", "TouchBarMiniMode"},
        {"MiniView", Value{{"status", true}}, "TouchBarLyricClose", "TouchBarMainMode"},
        {"MiniView", Value(), "TouchBarLyricClose", "TouchBarMiniMode"},
    };
    for (const auto& c : cases) {
        // The shell calls its observers directly, so the images can be read as soon as this
        // returns.
        shell->viewNotify(c.name, c.status);
        EXPECT_EQ(imageOf(*handler, TouchBarHandler::kLyricItem), c.lyricImage) << c.name;
        EXPECT_EQ(imageOf(*handler, TouchBarHandler::kModeItem), c.modeImage) << c.name;
    }
}

TEST_F(TouchBarHandlerTest, AnItemOfAnotherKindIsLeftAlone) {
    const auto handler = makeHandler();
    const auto stray = std::make_shared<TouchBarButton>("x", "Stray", nullptr);
    const auto straySegments =
        std::make_shared<TouchBarSegmentedControl>(std::array<std::string, 3>{"a", "b", "c"}, nullptr);
    // The kinds are swapped: a button sits where the segmented control belongs, and one segmented
    // control sits in three button places. The notices below address all four items, so the
    // handler has to check the kind of a view before it updates it.
    handler->makeItemForIdentifier(TouchBarHandler::kGroupItem)->setView(stray);
    for (const auto* id : {TouchBarHandler::kLikeItem, TouchBarHandler::kLyricItem, TouchBarHandler::kModeItem}) {
        handler->makeItemForIdentifier(id)->setView(straySegments);
    }
    hub().updateValue(Value{{"status", playerStatusNumber(PlayerStatus::Playing)}}, "playStatus",
                      HubValueKind::PlayAttribute, true);
    hub().updateValue(2, "playLike", HubValueKind::PlayAttribute, true);
    shell->viewNotify("DesktopView", Value{{"status", true}});
    shell->viewNotify("MiniView", Value{{"status", true}});
    EXPECT_EQ(stray->image(), "Stray");
    EXPECT_TRUE(stray->isEnabled());
    // The middle segment is the one a play status would change.
    EXPECT_EQ(straySegments->imageForSegment(1), "b");
}

TEST_F(TouchBarHandlerTest, AReleasedHandlerLeavesTheRegistryAndTheHub) {
    hub().updateValue(0, "playLike", HubValueKind::PlayAttribute, true);
    auto handler = makeHandler();
    auto other = makeHandler();
    EXPECT_EQ(shell->viewObservers.size(), 2u);
    // Held beyond the handler's life, so that a late update to it could be seen.
    const auto like = button(*handler, TouchBarHandler::kLikeItem);
    handler.reset();
    // The shell keeps weak pointers and does not drop expired ones by itself, so a count of 1
    // means that the handler removed its observer. This must be an ASSERT, since front() on an
    // empty vector is undefined.
    ASSERT_EQ(shell->viewObservers.size(), 1u);
    EXPECT_FALSE(shell->viewObservers.front().expired());  // the other one stays
    hub().updateValue(1, "playLike", HubValueKind::PlayAttribute, true);
    shell->viewNotify("DesktopView", Value{{"status", true}});
    // The value was 0 when the handler was made. The 1 sent after its release turns only the other
    // handler's image to TouchBarLike.
    EXPECT_EQ(like->image(), "TouchBarNoLike");  // heard nothing more
    EXPECT_EQ(imageOf(*other, TouchBarHandler::kLikeItem), "TouchBarLike");
    EXPECT_EQ(imageOf(*other, TouchBarHandler::kLyricItem), "TouchBarLyricOpen");
}

}  // namespace

namespace {

// The handler tests compare names only and would pass with a picture missing. Here each of the
// seven names must load as a PNG from the source tree, for example app/resources/TouchBarLike.png.
TEST(TouchBarImagesTest, EveryBundleImageIsAPictureInTheResources) {
    for (const auto* name : {"TouchBarSearch", "TouchBarLike", "TouchBarNoLike", "TouchBarLyricOpen",
                             "TouchBarLyricClose", "TouchBarMainMode", "TouchBarMiniMode"}) {
        std::string error;
        const auto image = plat::Image::fromFile(
            std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources" / (std::string(name) + ".png"), &error);
        // Stops at the first picture that does not load, because the next line dereferences it.
        ASSERT_NE(image, nullptr) << name << ": " << error;
        EXPECT_GT(image->pixelWidth(), 0) << name;
    }
}

}  // namespace
