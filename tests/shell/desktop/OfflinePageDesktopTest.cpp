/*
 * Packs a page and a script in memory, files a protocol class over them and has a mapped web view
 * load the page, so a request goes from WebKit through the registry's scheme handler to the
 * package and back. Loading is asynchronous, so results are polled for by evaluating JavaScript in
 * the page. The class goes into a registry shared by the process and is taken out again at the
 * end.
 */
#include "platform/desktop/DesktopWebView.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/ADZipURLProtocol.h"

#include "../../service/offline/PackageFiles.h"
#include "platform/desktop/DesktopFixture.h"

#include <gtest/gtest.h>

// A package made as the build makes them, served to WebKit through the
// protocol registry: the page and a script it loads by a relative path.

namespace {

constexpr const char* kPackageTestProtocol = "OfflinePageTestProtocol";

}  // namespace

TEST(OfflinePageDesktop, PackagePageAndItsScriptLoadThroughTheScheme) {
    desktoptest::backend();
    ShareMemoryData packages;
    packages.addPackageData(PackageData::createWithData(
                                offlinetest::bytesOfText(offlinetest::packedPages(
                                    {{"index.html",
                                      "<html><head><title>Packed page</title><script src=\"js/app.js\"></script></head>"
                                      "<body>offline</body></html>"},
                                     {"js/app.js", "window.appValue = 6 * 7;"}})),
                                descramblePackage),
                            1);
    plat::UrlProtocolRegistry::shared().registerClass(kPackageTestProtocol,
                                                      std::make_shared<ADZipURLProtocol>(packages));

    const auto window = desktoptest::mappedWindow(40, 40, 320, 240);
    const auto web = plat::WebView::make({0, 0, 320, 240});
    ASSERT_TRUE(std::dynamic_pointer_cast<plat::DesktopWebView>(web));
    // The view needs this handler before the request is made, as WebKit has no loader of its own
    // for "adzip".
    web->setURLSchemeHandler("adzip", plat::UrlProtocolRegistry::shared().schemeHandler());
    window->contentView()->addSubview(web);
    web->loadRequest({"adzip://any.host/index.html", true});

    plat::Value title;
    EXPECT_TRUE(desktoptest::runUntil([&] {
        title = desktoptest::evaluated(*web, "document.title");
        return title.toString() == "Packed page";
    })) << title.toString();
    // The title is parsed before the script it names has loaded and run.
    plat::Value appValue;
    // Until the script has run, String() turns the missing value into "undefined" and the poll
    // goes on; then 6 * 7 gives "42".
    EXPECT_TRUE(desktoptest::runUntil([&] {
        appValue = desktoptest::evaluated(*web, "String(window.appValue)");
        return appValue.toString() == "42";
    })) << appValue.toString();
    // The number handed to addPackageData above; serving the pages leaves it as it was.
    EXPECT_EQ(packages.version(), 1);

    window->close();
    plat::UrlProtocolRegistry::shared().unregisterClass(kPackageTestProtocol);
}
