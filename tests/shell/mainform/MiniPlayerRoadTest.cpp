/*
 * Drives the window-mode action from end to end: the click handler goes through the installed
 * player shell, and the tests then look in the window registry for the mini player and compare its
 * window with the main one. Setup must register the mini player's class and install the shell
 * before the first click.
 */
#include "MainFormFixture.h"

#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "shell/RegistryPlayerShell.h"
#include "support/ProgramViewContext.h"
#include "windows/ContentWindow.h"

#include <gtest/gtest.h>

namespace {

/// The window-mode action through the shell's own player shell, the real
/// registry and the real main form.
class MiniPlayerRoadTest : public test::MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        MiniViewController::registerClasses(test::programViewContext());
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
    }
    void TearDown() override {
        // Closes a mini player that a test leaves open, as the full-screen test does, while the
        // shell is still installed. The registry is shared, so the window could otherwise carry
        // over into the next test.
        if (const auto mini = WindowManager::shared().getViewController(MiniViewController::kName)) {
            WindowManager::shared().closeViewController(mini);
        }
        PlayerShell::install(nullptr);
        pass(1);
        MainFormTest::TearDown();
    }
    // Looks in the registry afresh on each call and gives null once the mini player is closed, so
    // a test that checks a closed one must keep its own pointer.
    static std::shared_ptr<MiniViewController> mini() {
        return std::dynamic_pointer_cast<MiniViewController>(
            WindowManager::shared().getViewController(MiniViewController::kName));
    }
};

TEST_F(MiniPlayerRoadTest, WindowModeSwapsTheMainWindowForTheMiniPlayerAndBack) {
    ASSERT_TRUE(shownForm());
    const auto mainWindow = form->contentWindow();
    ASSERT_TRUE(mainWindow->isVisible());

    PlayControllerHandler::windowModeClick();
    const auto opened = mini();
    ASSERT_TRUE(opened) << "made as a window of its own, not embedded";
    EXPECT_EQ(opened->frameType(), FrameType::ContentWindow);
    EXPECT_TRUE(std::dynamic_pointer_cast<ContentWindow>(opened->window()));
    EXPECT_TRUE(opened->window()->isVisible());
    EXPECT_FALSE(opened->view()->isDescendantOf(*form->view()));
    EXPECT_FALSE(mainWindow->isVisible());
    pass(1);
    EXPECT_EQ(opened->window()->alphaValue(), 1);

    // A distinctive origin, so that the next mini player can show that the position carries over
    // to a new object.
    opened->window()->setFrameOrigin({333, 222});
    PlayControllerHandler::windowModeClick();  // restores
    pass(0);
    EXPECT_FALSE(mini());
    EXPECT_FALSE(opened->window()->isVisible());
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_TRUE(plat::Application::shared().isActive());

    PlayControllerHandler::windowModeClick();
    ASSERT_TRUE(mini());
    // `opened` is still held here, so its address cannot have been reused and the comparison
    // proves a new object.
    EXPECT_NE(mini(), opened) << "a new one each time";
    EXPECT_EQ(mini()->window()->frame().origin, (plat::Point{333, 222}));

    // Close leaves no window open; the next action opens a new mini player.
    const auto closing = mini();
    closing->closeClick();
    EXPECT_FALSE(mini());
    EXPECT_FALSE(closing->window()->isVisible());
    EXPECT_FALSE(mainWindow->isVisible());
    PlayControllerHandler::windowModeClick();
    EXPECT_TRUE(mini());

    // Restore from the mini player's own button.
    mini()->restoreClick();
    pass(0);
    EXPECT_FALSE(mini());
    EXPECT_TRUE(mainWindow->isVisible());
}

TEST_F(MiniPlayerRoadTest, OverAFullScreenMainWindowItShowsWithoutFading) {
    ASSERT_TRUE(shownForm());
    form->contentWindow()->toggleFullScreen();
    pass(0);
    ASSERT_TRUE(form->isFullScreen());
    PlayControllerHandler::windowModeClick();
    ASSERT_TRUE(mini());
    // Checked with no pass() first, unlike the windowed test, which lets time go by before it
    // expects full alpha.
    EXPECT_EQ(mini()->window()->alphaValue(), 1);
}

}  // namespace
