/*
 * Tests the mini player's window, from opening and fading in to its buttons, stored position and
 * list part. The controller is opened by class name and found again under "MiniView" until it is
 * closed, so settings meant for its loading must be in the hub first. A double of the main window
 * counts how often it is closed, and the shell records the commands. Time moves only through the
 * fixture's clock, so a fade stands still until a test advances it.
 */
#include "views/mini/MiniViewController.h"

#include "ControlSettingsFixture.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/ScrollLabel.h"
#include "foundation/user/UserManager.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/TextField.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "platform/view/Screen.h"
#include "platform/view/ViewRenderer.h"
#include "player/controls/PlayViewHandler.h"
#include "support/ManualClockScope.h"
#include "support/OpenedByName.h"
#include "support/ProgramViewContext.h"
#include "views/mini/MiniView.h"
#include "views/mini/MiniViewLayout.h"
#include "views/mini/Slider.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

namespace {

using plat::Value;

/// A page host as the shell registers it, noting what it is asked to load.
class PageHostDouble final : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 10, 10})); }
    // Keeps the parameters in order of arrival, so a test can check both how often and with what
    // the host was asked.
    void loadwithParam(const plat::Value& params) override { loaded.push_back(params); }
    std::vector<plat::Value> loaded;
};

/// The main window as the mini player sees it: a controller registered
/// under "MainForm" that notes when it is closed.
class MainFormDouble final : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 200, 100})); }
    // Runs the handler at once, as a close without animation, so a caller waiting for the close
    // goes on in the same call; an empty handler is allowed.
    void hideWithHandler(std::function<void()> handler) override {
        ++hides;
        if (handler) handler();
    }
    int hides = 0;
};

// Sets up what the mini player meets in the program: the real pictures, its registered classes and
// a main window to close.
class MiniViewControllerTest : public test::ControlSettingsTest {
protected:
    // Makes sure the shared user manager exists before the first fixture, so its creation does not
    // fall under a test's manual clock.
    static void SetUpTestSuite() { UserManager::shared(); }

    void SetUp() override {
        ControlSettingsTest::SetUp();
        // The resource folder is a setting of the whole process, so the old one is kept for
        // TearDown to restore.
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
        MiniViewController::registerClasses(test::programViewContext());
        plat::Screen::reset();
        auto& registry = WindowManager::shared();
        registry.setFrameTypeStoryBoard({"", "Content"});
        // The mini player finds the main window by this name; without the entry there would be
        // nothing to count in hides.
        registry.adoptViewController("MainForm", mainForm, FrameType::View);
    }
    void TearDown() override {
        // Both lookups allow for null, because several tests have already closed the mini player
        // themselves.
        if (const auto mini = WindowManager::shared().getViewController(MiniViewController::kName)) {
            WindowManager::shared().closeViewController(mini);
        }
        if (const auto main = WindowManager::shared().getViewController("MainForm")) {
            WindowManager::shared().closeViewController(main);
        }
        // Lets animations and delayed work left by the closing run out while the resources and the
        // base fixture still stand.
        advance(10);
        plat::setResourceFolder(savedResources_);
        ControlSettingsTest::TearDown();
    }

    /// The mini player as the play controls open it, by its class name.
    static std::shared_ptr<MiniViewController> openedMini() {
        return test::openedByName<MiniViewController>("MiniViewController");
    }

    void advance(double seconds) {
        clock.advance(seconds);
        // The second pass picks up work that the first one queued, such as a handler called when
        // an animation ends.
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }

    // Must come before openedMini, because the tests expect the height to be right as soon as the
    // window is made.
    void showList(Value value) {
        hub().updateValue(Value{{"MiniViewShowList", std::move(value)}}, MiniViewController::kName,
                          HubValueKind::Settings, false);
    }

    // Declared before the main form, so it is destroyed after it.
    test::ManualClockScope clock;
    const std::shared_ptr<MainFormDouble> mainForm = std::make_shared<MainFormDouble>();

private:
    std::filesystem::path savedResources_;
};

TEST_F(MiniViewControllerTest, OpensAsAFloatingUndecoratedWindowAndClosesTheMainOne) {
    const auto mini = openedMini();
    ASSERT_TRUE(mini);
    // The class is opened as "MiniViewController" but registered under the shorter name, which the
    // lookups below use.
    EXPECT_EQ(WindowManager::shared().getViewController("MiniView"), mini);
    EXPECT_EQ(openedMini(), mini) << "one while registered";
    EXPECT_EQ(mini->frameType(), FrameType::ContentWindow);
    EXPECT_EQ(mini->mode(), 1u);
    EXPECT_FALSE(mini->autoCenter());
    EXPECT_EQ(mini->notifyArrays(), (std::vector<std::string>{"position", "size"}));

    const auto window = std::dynamic_pointer_cast<ContentWindow>(mini->window());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->level(), plat::kStatusWindowLevel);
    EXPECT_TRUE(window->styleMask() & plat::kWindowStyleFullSizeContentView);
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_EQ(window->titleVisibility(), plat::TitleVisibility::Hidden);
    EXPECT_TRUE(window->canBecomeKeyWindow());
    EXPECT_TRUE(window->canBecomeMainWindow());
    EXPECT_EQ(window->showStandButtonsType(), 0u);
    const plat::Size full{MiniViewLayout::kWidth, MiniViewLayout::kPlayerHeight + MiniViewLayout::kListHeight};
    // The show size includes the list even while the list is off; the window itself then takes
    // only the player's height.
    EXPECT_EQ(mini->showSize(), full);
    EXPECT_EQ(window->frame().height(), MiniViewLayout::kPlayerHeight);

    const auto& view = *mini->miniView();
    EXPECT_EQ(view.layer()->borderColor(), plat::Color::black());
    EXPECT_EQ(view.layer()->backgroundColor(), plat::Color::white());
    EXPECT_FALSE(view.restoreButton.lock()->isHidden());
    EXPECT_TRUE(view.lyricButton.lock()->isEnabled());
    EXPECT_EQ(view.singerView.lock()->layer()->contentsGravity(), "resizeAspectFill");

    bool shown = false;
    mini->showWithHandler([&] { shown = true; });
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(mainForm->hides, 1);
    // The clock has not moved since the show, so the fade is still at its start and the handler
    // must not have run.
    EXPECT_EQ(window->alphaValue(), 0) << "fades in";
    EXPECT_FALSE(shown);
    advance(1);
    EXPECT_EQ(window->alphaValue(), 1);
    EXPECT_TRUE(shown);
}

TEST_F(MiniViewControllerTest, ShowsAtOnceOverAFullScreenMainWindow) {
    shell->fullScreen = true;
    const auto mini = openedMini();
    bool shown = false;
    mini->showWithHandler([&] { shown = true; });
    // No clock step comes before this: over a full-screen window the fade is skipped and the
    // handler runs inside the call.
    EXPECT_TRUE(shown);
    EXPECT_EQ(mini->window()->alphaValue(), 1);
}

TEST_F(MiniViewControllerTest, ListSettingChoosesTheHeight) {
    struct Case {
        const char* name;
        Value setting;
        bool showList;
    };
    // Booleans and the number 1 are taken by their value, but the text "YES" and a dictionary both
    // leave the list off.
    const std::vector<Case> cases{
        {"yes", true, true},
        {"no", false, false},
        {"one", 1, true},
        {"text", "YES", false},
        {"dictionary", Value{{"a", 1}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showList(c.setting);
        const auto mini = openedMini();
        EXPECT_EQ(mini->showList(), c.showList);
        const plat::Rect frame = mini->window()->frame();
        EXPECT_EQ(frame.height(), c.showList ? mini->showSize().height : MiniViewLayout::kPlayerHeight);
        // Equal minimum and maximum sizes pin the window to the chosen height, so it cannot be
        // resized by dragging.
        EXPECT_EQ(mini->window()->minSize(), frame.size);
        EXPECT_EQ(mini->window()->maxSize(), frame.size);
        // Without this the next case would get the same registered controller, with the height
        // chosen from the previous setting.
        mini->hideWithHandler(nullptr);
        EXPECT_FALSE(WindowManager::shared().getViewController("MiniView"));
    }
}

TEST_F(MiniViewControllerTest, ComesBackWhereItWasLeftAndNeverOffScreen) {
    auto mini = openedMini();
    mini->showWithHandler(nullptr);
    mini->window()->setFrameOrigin({400, 300});
    mini->closeClick();
    EXPECT_FALSE(WindowManager::shared().getViewController("MiniView"));
    // The one close comes from showing the mini player; its own close button must not add another.
    EXPECT_EQ(mainForm->hides, 1) << "the main window stays closed";

    mini = openedMini();
    EXPECT_EQ(mini->window()->frame().origin, (plat::Point{400, 300}));
    // This origin lies far outside the screen, so bringing it back unchanged would leave the
    // window out of reach.
    mini->window()->setFrameOrigin({-5000, 9000});  // a monitor since unplugged
    mini->hideWithHandler(nullptr);

    mini = openedMini();
    const plat::Rect visible = plat::Screen::mainScreen()->visibleFrame();
    const plat::Rect frame = mini->window()->frame();
    // The intersection equals the frame only when the whole frame lies inside, so a window partly
    // off the edge fails.
    EXPECT_TRUE(visible.intersection(frame) == frame) << "inside the main screen";
}

TEST_F(MiniViewControllerTest, ButtonsReachThePlayerAndTheMainForm) {
    const auto mini = openedMini();
    mini->showWithHandler(nullptr);
    mini->miniView()->restoreButton.lock()->performClick();
    EXPECT_EQ(shell->calls, (std::vector<std::string>{"resetoreShow NO"}));

    const auto like = mini->miniView()->likeButton.lock();
    mini->miniView()->setIsLiked(true);
    EXPECT_EQ(like->state(), plat::Button::kStateOn);
    // The player opened in mode 1, where the first test finds the restore button shown and the
    // lyric button enabled; mode 0 reverses both.
    mini->miniView()->setMode(0);
    EXPECT_TRUE(mini->miniView()->restoreButton.lock()->isHidden());
    EXPECT_FALSE(mini->miniView()->lyricButton.lock()->isEnabled());
}

TEST_F(MiniViewControllerTest, TheModeButtonWalksEveryModeShowingAPictureForEach) {
    // The page starts in order and says so.
    hub().updateValue(Value{{"PlayMode", 0}, {"PlayInOrder", true}}, "Base", HubValueKind::Settings, true);
    const auto mini = openedMini();
    mini->showWithHandler(nullptr);
    const auto mode = mini->miniView()->playMode.lock();
    // Compares the drawn pixels, so two modes that looked alike would be caught even if their
    // state differed.
    const auto picture = [&] {
        plat::Image drawn = plat::renderView(*mode, 1);
        return std::vector<std::uint8_t>(drawn.data(), drawn.data() + drawn.stride() * drawn.pixelHeight());
    };
    struct Step {
        std::vector<std::string> told;  // what the page is sent
        bool inOrder;
    };
    // "In order" reaches the page through the stored setting alone.
    const std::vector<Step> steps{
        {{"playMode 0"}, false}, {{"playMode 1"}, false}, {{"playMode 2"}, false}, {{}, true}};
    // Holds the picture from before the first click, so four clicks give five pictures and
    // shown[i] is the one that step i starts from.
    std::vector<std::vector<std::uint8_t>> shown{picture()};
    for (const Step& step : steps) {
        shell->calls.clear();
        mode->performClick();
        EXPECT_EQ(shell->calls, step.told);
        EXPECT_EQ(hub().dataForSection("Base", "PlayInOrder").toBool(), step.inOrder);
        shown.push_back(picture());
    }
    EXPECT_EQ(shown.back(), shown.front()) << "back in order";
    // Runs over the first four pictures only; the fifth repeats the first and would fail the
    // comparison.
    for (std::size_t a = 0; a < steps.size(); ++a) {
        for (std::size_t b = a + 1; b < steps.size(); ++b) EXPECT_NE(shown[a], shown[b]) << a << " and " << b;
    }
}

TEST_F(MiniViewControllerTest, TakesTheLikeStateWhenItLoads) {
    // Set before the player is opened, so the state has to be read at loading and cannot come from
    // a later change.
    hub().updateValue(1, "playLike", HubValueKind::PlayAttribute, false);
    const auto mini = openedMini();
    EXPECT_TRUE(mini->miniView()->isLiked());
    EXPECT_EQ(mini->miniView()->likeButton.lock()->state(), plat::Button::kStateOn);
    // The hub outlives this test, so the like is taken back for those that follow.
    hub().updateValue(0, "playLike", HubValueKind::PlayAttribute, false);
}

TEST_F(MiniViewControllerTest, TheListPartHoldsAPageHostWhenTheShellOffersOne) {
    auto mini = openedMini();
    EXPECT_TRUE(mini->playListContainer()->subviews().empty()) << "no page host class: an empty list part";
    // With no host to pass them to, the parameters must simply be dropped.
    mini->loadwithParam(Value{{"address", "list.html"}});  // reaches nothing, harms nothing
    mini->hideWithHandler(nullptr);

    plat::ClassRegistry<plat::Responder>::shared().registerClass<PageHostDouble>("MiniTestPageHost");
    // The type name is consulted while the player is being opened, so it is set after the first
    // player was closed and before the second is made.
    WindowManager::shared().setUrlTypeName("MiniTestPageHost");
    mini = openedMini();
    // The name and the class registration are shared, and the host already exists by now. Both are
    // undone before the assertions, since a failed one would leave the test early and let them
    // leak into others.
    WindowManager::shared().setUrlTypeName("");
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("MiniTestPageHost");

    ASSERT_EQ(mini->childViewControllers().size(), 1u);
    const auto host = std::dynamic_pointer_cast<PageHostDouble>(mini->childViewControllers().front());
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->view()->isDescendantOf(*mini->playListContainer()));
    mini->loadwithParam(Value{{"address", "list.html"}});
    // A count of one also shows that opening the player had not asked the host to load anything by
    // itself.
    ASSERT_EQ(host->loaded.size(), 1u);
    EXPECT_EQ(host->loaded.front()["address"].toString(), "list.html");
}

TEST_F(MiniViewControllerTest, BeforeAnySongShowsUserpicAndTheBindingsDefaults) {
    const auto mini = openedMini();
    const auto& view = *mini->miniView();
    const auto picture = view.singerView.lock()->layer()->contents();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (plat::Size{70, 70}));
    // Compares the pointers, so the handler must hold the very image that is on screen, not an
    // equal one loaded again.
    EXPECT_EQ(view.viewHandler()->defaultImage(), picture) << "set before the binding was made";
    EXPECT_EQ(view.singerView.lock()->layer()->bounds().size, view.singerView.lock()->frame().size)
        << "the picture's layer follows its view";
    EXPECT_EQ(view.songLabel.lock()->text(), "Plimo音乐");
    EXPECT_EQ(view.songLabel.lock()->textField()->font(), plat::Font::systemFont(12));
    EXPECT_EQ(view.singerLabel.lock()->stringValue(), "未知歌手");
    // With no song the slider must rest at zero, not at a leftover position.
    EXPECT_EQ(view.progress.lock()->current(), 0);
}

}  // namespace
