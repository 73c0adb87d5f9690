#include "platform/app/ClassRegistry.h"
#include "platform/files/Bundle.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/ADZipURLProtocol.h"
#include "service/offline/PackageData.h"
#include "service/offline/PackageTransform.h"
#include "service/offline/ShareMemoryData.h"
#include "shell/StartPage.h"
#include "shell/mainform/MainFormController.h"
#include "shell/windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

// The main form as the start-up opens it, in WebKit on a virtual display:
// the start page of the package the build ships, served under "adzip",
// registers through the bridge.

namespace {

constexpr const char* kShippedPackageProtocol = "MainFormTestProtocol";

}  // namespace

TEST(MainFormDesktop, OpensAtItsSizeWithTheShippedStartPageRegisteredThroughTheBridge) {
    desktoptest::backend();
    const auto savedResources = plat::resourceFolder();
    plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
    WebViewController::registerBuilder();
    MainFormController::registerClass();
    auto& registry = WindowManager::shareManager();
    registry.setFrameTypeStoryBoard({"", "Content", "", ""});
    registry.setUrlTypeName(WebViewController::kBuilderName);
    ShareMemoryData packages;
    packages.addPackageData(PackageData::createWithFile(PLIMO_PAGE_PACKAGE, descramblePackage), 1);
    plat::UrlProtocolRegistry::shared().registerClass(kShippedPackageProtocol,
                                                      std::make_shared<ADZipURLProtocol>(packages));

    const auto form = MainFormController::getController();
    ASSERT_TRUE(form);
    form->loadwithParam(plat::Value{{"address", startPageAddress()}});
    form->showWithHandler(nullptr);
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

    form->setDestoryWhenClose(true);
    registry.closeViewController(form);
    plat::UrlProtocolRegistry::shared().unregisterClass(kShippedPackageProtocol);
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
    plat::setResourceFolder(savedResources);
}
