#pragma once

#include "platform/view/WindowFixture.h"

#include "platform/app/ClassRegistry.h"
#include "platform/runloop/RunLoop.h"
#include "platform/value/Json.h"
#include "platform/web/PageDouble.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/CmdChainServices.h"
#include "shell/services/ShellServices.h"
#include "shell/web/WebViewBridgeScript.h"
#include "shell/web/WebViewController.h"
#include "support/ManualClockScope.h"
#include "support/Wait.h"
#include "windows/WindowManager.h"

#include <memory>
#include <string>
#include <vector>

namespace test {

/// The native-to-page handlers filed as the application delegate files
/// them, and a page controller registered as "MainForm" in the shared
/// window registry, showing a trusted page in the page double.
class MainFormPageTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WebViewController::registerBuilder();
        auto& registry = WindowManager::shared();
        registry.setFrameTypeStoryBoard({"", "Content"});
        registry.setUrlTypeName(WebViewController::kBuilderName);
        const auto chain = cmdChainService(shellCmdHandlerServices());
        for (const char* name : {"CommonWebCmdHandler", "PlayWebCmdHandler", "MusicWebHandler"}) {
            chain->addWebCmdHandler(name);
        }
    }
    void TearDown() override {
        closeMainForm();
        auto& manager = CmdChainManager::shared();
        while (!manager.webChain().empty()) manager.removeWebCmdHandler(manager.webChain().begin()->second);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        WindowTest::TearDown();
    }

    /// Closes the main form and waits for the registry to let it go, which it
    /// does kRemovedObjectsLifetime after the close: until then its forwarder
    /// still sends to whichever page is "MainForm", a later test's among them.
    void closeMainForm() {
        if (!mainForm) return;
        const std::weak_ptr<WebViewController> closed = mainForm;
        {
            ManualClockScope clock;
            WindowManager::shared().closeViewController(mainForm);
            mainForm = nullptr;
            clock.advance(WindowManager::kRemovedObjectsLifetime);
            EXPECT_TRUE(
                plat::RunLoop::main().runUntil([&] { return closed.expired(); }, scaled(std::chrono::seconds(10))))
                << "the closed main form outlived its release";
        }
    }

    std::shared_ptr<WebViewController> openMainForm() {
        mainForm = std::dynamic_pointer_cast<WebViewController>(WindowManager::shared().webViewControllerWithFrameType(
            FrameType::ContentWindow, std::string(AppWindows::kMainFormName)));
        EXPECT_TRUE(mainForm) << "the registry made no main form";
        if (mainForm) {
            page().finishNavigation("adzip://y.plimo.com/index.html");
            page().paintVisuallyNonEmpty();
        }
        return mainForm;
    }
    plat::PageDouble& page() const { return dynamic_cast<plat::PageDouble&>(*mainForm->webView()->webView()); }

    /// The messages the page's "jsSupercall" got, in order.
    std::vector<plat::Value> sentToPage() const {
        std::vector<plat::Value> messages;
        if (!mainForm) return messages;
        // The call is the handler's name and the message's JSON.
        const std::string call = webViewBridgeCall("jsSupercall", plat::Value::null());
        const std::string prefix = call.substr(0, call.size() - std::string("null);").size());
        for (const auto& evaluation : page().evaluations()) {
            const std::string& script = evaluation.script;
            if (!script.starts_with(prefix) || !script.ends_with(");")) continue;
            const auto json = std::string_view(script).substr(prefix.size(), script.size() - prefix.size() - 2);
            messages.push_back(plat::json::parse(json).value_or(plat::Value("unparsable")));
        }
        return messages;
    }

    std::shared_ptr<WebViewController> mainForm;
};

}  // namespace test
