#include "platform/app/ClassRegistry.h"
#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/ADZipURLProtocol.h"
#include "shell/AppDelegate.h"
#include "shell/mainform/MainFormController.h"
#include "shell/startup/MainFormProcedure.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

// The main form as the start-up opens it, in WebKit on a virtual display:
// the main-form procedure registers the package the build ships, served
// under "adzip", and opens its start page, which registers through the
// bridge.

namespace {

// The start's other neighbours are not what this test looks at.
class QuietNeighbours final : public StartupNeighbours {
public:
    void listenToMediakey() override {}
    void makeOutputObservers() override {}
    std::shared_ptr<StatusBarWrapper> makeStatusBarWrapper() override { return nullptr; }
    void makeDownloader() override {}
    bool shouldCheckUpdate() override { return false; }
    void checkUpdateAutomatically() override {}
};

}  // namespace

TEST(MainFormDesktop, OpensAtItsSizeWithTheShippedStartPageRegisteredThroughTheBridge) {
    desktoptest::backend();
    const auto savedResources = plat::resourceFolder();
    plat::setResourceFolder(PLIMO_RESOURCES);
    WebViewController::registerBuilder();
    MainFormController::registerClass();
    plat::UrlProtocolRegistry::shared().registerClass(ADZipURLProtocol::kClassName,
                                                      std::make_shared<ADZipURLProtocol>());
    bool frameIsReady = false;
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        kFrameIsReady, [&](const plat::Notification&) { frameIsReady = true; });

    QuietNeighbours neighbours;
    MainFormProcedure::run(neighbours);
    EXPECT_TRUE(frameIsReady) << "the main form's loading did not post it";
    const auto form = std::dynamic_pointer_cast<MainFormController>(
        WindowManager::shared().getViewController(MainFormController::kName));
    ASSERT_TRUE(form) << "the procedure registered no main form";
    const auto window = form->window();
    EXPECT_EQ(window->alphaValue(), 0) << "visible before the page loaded";
    ASSERT_TRUE(desktoptest::runUntil([&] { return form->loadFinish(); }, test::scaled(std::chrono::seconds(30))))
        << "the start page never loaded";
    EXPECT_EQ(window->alphaValue(), 1);
    const auto& delegate = form->webSuperCallDelegate();
    ASSERT_TRUE(delegate);
    EXPECT_TRUE(desktoptest::runUntil([&] { return delegate->registerStrings().has_value(); }))
        << "the start page did not register through the bridge";
    EXPECT_EQ(delegate->registerStrings().value_or(std::set<std::int64_t>{}), (std::set<std::int64_t>{21, 22, 23}));

    GtkWindow* gtk = desktoptest::gtkWindowOf(*window);
    ASSERT_TRUE(gtk);
    EXPECT_TRUE(desktoptest::runUntil([&] {
        int width = 0;
        int height = 0;
        gtk_window_get_size(gtk, &width, &height);
        return width == 1000 && height == 690;
    })) << "the window is not 1000 x 690";

    form->setDestroyWhenClose(true);
    WindowManager::shared().closeViewController(form);
    plat::UrlProtocolRegistry::shared().unregisterClass(ADZipURLProtocol::kClassName);
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
    plat::setResourceFolder(savedResources);
}
