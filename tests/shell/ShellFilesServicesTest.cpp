#include "shell/ShellFilesServices.h"

#include "platform/view/View.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

#include <gtest/gtest.h>

// Until the window manager lands, a controller lives in a plain window from
// its making until it is closed.
TEST(ShellFilesServices, HostsScanningControllersInPlainWindows) {
    bool loaded = false;
    const FilesServices services = shellFilesServices([&] { return loaded; });
    EXPECT_FALSE(services.mainFormDidLoad());
    loaded = true;
    EXPECT_TRUE(services.mainFormDidLoad());

    auto& windows = *services.windows;
    EXPECT_EQ(windows.getViewController("ScaningFiles"), nullptr);
    const auto controller = std::make_shared<plat::ViewController>();
    controller->setView(std::make_shared<plat::View>(plat::Rect(0, 0, 200, 80)));
    ASSERT_TRUE(windows.viewController("ScaningFiles", controller, 2));
    EXPECT_EQ(windows.getViewController("ScaningFiles"), controller);
    const auto window = controller->view()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->contentRect().size, (plat::Size{200, 80}));

    windows.showViewController(controller, "MainForm", 2);
    EXPECT_TRUE(window->isVisible());
    windows.closeViewController(controller);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(windows.getViewController("ScaningFiles"), nullptr);

    services.page->playLocalFiles({plat::Value("song")}, 0);  // logs that the page is absent
}
