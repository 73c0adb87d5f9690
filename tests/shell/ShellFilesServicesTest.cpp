/*
 * Checks the files services that the shell provides, against the real WindowManager. The fixture
 * installs them before each test with a callback that reads its own flag, and afterwards closes a
 * leftover scanning window and installs an empty set. The tests follow the scanning window from
 * its creation through its two ways out, hiding and closing, which differ in whether the scan
 * counts as canceled.
 */
#include "shell/ShellFilesServices.h"

#include "library/files/ScanningFilesViewController.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

namespace {

class ShellFilesServicesTest : public testing::Test {
protected:
    void SetUp() override {
        // The callback captures the fixture and reads the flag when asked, so the installed
        // services must not be used once the fixture is gone; TearDown replaces them for that
        // reason.
        installFilesServices(shellFilesServices([this] { return loaded; }));
    }
    void TearDown() override {
        // The registry is shared by the whole process. A test that stops early at a failed ASSERT
        // would otherwise leave its window behind and break the next test's check that none is
        // registered.
        if (const auto left = WindowManager::shared().getViewController(ScanningFilesViewController::kName)) {
            WindowManager::shared().closeViewController(left);
        }
        installFilesServices({});
    }

    bool loaded = false;
};

TEST_F(ShellFilesServicesTest, AsksWhetherTheMainFormLoaded) {
    const FilesServices services = filesServices();
    EXPECT_FALSE(services.mainFormDidLoad());
    // The services were fetched before this change, so the second answer proves that the flag is
    // asked for each time and not copied.
    loaded = true;
    EXPECT_TRUE(services.mainFormDidLoad());
}

TEST_F(ShellFilesServicesTest, TheScanningWindowLivesInTheWindowRegistry) {
    auto& registry = WindowManager::shared();
    ASSERT_EQ(registry.getViewController(ScanningFilesViewController::kName), nullptr);
    const auto scanning = ScanningFilesViewController::getController();
    ASSERT_NE(scanning, nullptr);
    const auto kept = registry.getViewController(ScanningFilesViewController::kName);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->frameType(), FrameType::TitleWindow);
    // Asked again, the registry gives the same controller back.
    EXPECT_EQ(ScanningFilesViewController::getController(), scanning);

    const auto window = kept->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(scanning->view()->window(), window);
    EXPECT_EQ(window->title(), ScanningFilesViewController::kTitle);
    // Equal limits leave the window one possible size, that of the view.
    EXPECT_EQ(window->minSize(), window->maxSize());
    EXPECT_EQ(window->minSize(), scanning->view()->bounds().size);

    scanning->showWithHandler(nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(kept->isViewShowing());
    // Hiding through the controller takes it out of the registry but does not cancel, unlike
    // closing the window in the next test.
    scanning->hideWithHandler(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(registry.getViewController(ScanningFilesViewController::kName), nullptr);
    EXPECT_FALSE(scanning->canceled());
}

TEST_F(ShellFilesServicesTest, ClosingTheScanningWindowCancelsAndUnregisters) {
    const auto scanning = ScanningFilesViewController::getController();
    ASSERT_NE(scanning, nullptr);
    scanning->showWithHandler(nullptr);
    // Fetched while the window is open, because the checks after the close still need it.
    const auto window = scanning->view()->window();
    ASSERT_NE(window, nullptr);
    window->performClose();
    EXPECT_TRUE(scanning->canceled());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(WindowManager::shared().getViewController(ScanningFilesViewController::kName), nullptr);
    // The installed services must agree with the registry that the controller is gone.
    EXPECT_EQ(filesServices().windows->getViewController(ScanningFilesViewController::kName), nullptr);
}

}  // namespace
