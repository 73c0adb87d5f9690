/*
 * Exercises the controller that hosts a web page in a window: how it is built, which page messages
 * it answers or routes, how addresses load, and when its window becomes visible. Controllers come
 * from a registry made for each test, and a page double stands for the browser, so a test can
 * finish a navigation, post a message or report the first drawing by hand. Messages travel from
 * the double through the controller to recording handlers, which keep the command together with
 * its reply. The bridge goes by the page's address, so a trusted navigation has to finish before
 * messages are posted. The toolkit version, the user default and the trusted domains outlive a
 * controller, and TearDown resets them.
 */
#include "platform/view/WindowFixture.h"

#include "foundation/controls/BackEffectView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/app/UserDefaults.h"
#include "platform/files/AtomicFile.h"
#include "platform/system/SystemLog.h"
#include "platform/view/OpenPanel.h"
#include "platform/web/PageDouble.h"
#include "shell/AppDelegate.h"
#include "shell/web/TrustedPages.h"
#include "shell/web/WebViewController.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include "../RecordingCmdHandler.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClockScope.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <mutex>

using plat::Rect;
using plat::Value;

namespace {

// Keeps the reply function beside the command, so that a test can answer long after the handler
// has returned.
struct RoutedCommand {
    std::int64_t cmd;
    std::int64_t subCmd;
    Value params;
    plat::ScriptReply reply;
};

// Notes the child areas it is told about in the order of the calls, which the geometry test
// compares.
class Follower : public WebChildViewNotifyProtocol {
public:
    std::vector<std::pair<std::string, Rect>> told;
    void WebChildViewNotify(const std::string& child, const Rect& rect) override { told.emplace_back(child, rect); }
};

class WebViewControllerTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WebViewController::registerBuilder();
        // These two settings, together with the builder registered above, make the registry
        // produce a WebViewController for a page. Without them page() would have nothing to cast.
        registry->setFrameTypeStoryBoard({"", "Content"});
        registry->setUrlTypeName(WebViewController::kBuilderName);
        const auto record = [this](std::int64_t cmd, std::int64_t subCmd, const Value& params,
                                   const plat::ScriptReply& reply, ProgressCmdDelegate& sender) {
            // Checks that the command names the controller last made by page() as its sender. A
            // test that makes a second page must therefore not route commands from the first.
            EXPECT_EQ(&sender, routedSender);
            routed.push_back({cmd, subCmd, params, reply});
            // An empty optional tells the caller that no answer is ready yet; the reply stored in
            // the line above can then deliver it later.
            return answerAtOnce;
        };
        // Both handlers write into the same list, so a test sees the routed commands in one
        // sequence whichever handler took them.
        handlers = {test::RecordingCmdHandler::filed("CommonCmdHandler", record),
                    test::RecordingCmdHandler::filed("MVCmdHandler", record)};
    }
    // The handlers are unfiled first because their callback points into this fixture. The settings
    // after them are shared by the whole process and would otherwise reach the next test.
    void TearDown() override {
        for (const auto& handler : handlers) handler->unfile();
        WebViewController::emulateToolkitVersion(std::nullopt);
        plat::UserDefaults::standard().removeObjectForKey(kKey4UserWebView);
        setTrustedPageDomains({kServicePageDomain});
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        WindowTest::TearDown();
    }

    std::shared_ptr<WebViewController> page(const std::string& name = "Page",
                                            FrameType frameType = FrameType::ContentWindow) {
        // The registry returns the general type. A null result is reported but does not stop the
        // test, so the failure shows up here before a later access to the missing controller.
        auto made =
            std::dynamic_pointer_cast<WebViewController>(registry->webViewControllerWithFrameType(frameType, name));
        EXPECT_TRUE(made) << "the registry made no page controller";
        routedSender = made.get();
        return made;
    }
    // The cast is to a reference, so a web view that is not a page double throws at once and
    // cannot pass unnoticed.
    static plat::PageDouble& doubleOf(const WebViewController& controller) {
        return dynamic_cast<plat::PageDouble&>(*controller.webView()->webView());
    }
    /// A page controller showing a trusted page.
    std::shared_ptr<WebViewController> trustedPage() {
        auto made = page();
        // Finishing this navigation gives the page an address the bridge accepts. Messages posted
        // to a page with an untrusted or empty address stay unanswered.
        doubleOf(*made).finishNavigation("adzip://y.plimo.com/index.html");
        return made;
    }

    std::shared_ptr<WindowManager> registry = WindowManager::create();
    std::vector<RoutedCommand> routed;
    std::vector<std::shared_ptr<test::RecordingCmdHandler>> handlers;
    // Set by a test to have the handler answer within the call; left empty, the command stays open
    // for its stored reply.
    std::optional<Value> answerAtOnce;
    // Compared by address only and never followed, so it does no harm when the controller is gone.
    WebViewController* routedSender = nullptr;
};

}  // namespace

TEST_F(WebViewControllerTest, ThePageLiesOverAClickThroughEffectViewAndServesAdzip) {
    const auto controller = page();
    const auto& subviews = controller->view()->subviews();
    // Subviews run from back to front: the effect view at index 0 lies beneath the page at index
    // 1.
    ASSERT_EQ(subviews.size(), 2u);
    const auto effect = std::dynamic_pointer_cast<BackEffectView>(subviews[0]);
    ASSERT_TRUE(effect);
    // Linux is no system version 10.11 or later.
    EXPECT_EQ(effect->material(), plat::VisualEffectView::Material::Titlebar);
    EXPECT_EQ(effect->state(), plat::VisualEffectView::State::Active);
    // A null hit lets clicks pass through the effect view.
    EXPECT_EQ(effect->hitTest({10, 10}), nullptr);
    EXPECT_EQ(subviews[1], controller->webView()->webView());
    // Both views start at the full size of the parent and stretch with it, so resizing the window
    // leaves no uncovered strip.
    for (const auto& view : subviews) {
        EXPECT_EQ(view->frame(), controller->view()->bounds());
        EXPECT_EQ(view->autoresizingMask(), plat::kViewWidthSizable | plat::kViewHeightSizable);
    }
    const auto& web = *controller->webView()->webView();
    EXPECT_TRUE(web.drawsTransparentBackground());
    EXPECT_TRUE(web.handlesScheme("adzip"));
    EXPECT_EQ(controller->webSuperCallDelegate()->name(), "Page");
    EXPECT_EQ(controller->hostView(), controller->webView()->webView());
    EXPECT_EQ(controller->hostName(), "Page");
}

TEST_F(WebViewControllerTest, TheToolkitAndTheUserDefaultChooseTheKind) {
    struct Case {
        int toolkit;
        bool userWantsLegacy;
        plat::WebView::Kind kind;
    };
    // The border lies between 1560 and 1561: the first gives the legacy kind, the second the newer
    // one. The user default overrides even a toolkit that is new enough.
    for (const auto& c : {Case{WebViewController::kLinuxToolkitVersion, false, plat::WebView::Kind::Newer},
                          Case{1561, false, plat::WebView::Kind::Newer}, Case{1560, false, plat::WebView::Kind::Legacy},
                          Case{WebViewController::kLinuxToolkitVersion, true, plat::WebView::Kind::Legacy}}) {
        // The kind is settled when the controller is made, so both settings have to be in place
        // before page() is called.
        WebViewController::emulateToolkitVersion(c.toolkit);
        plat::UserDefaults::standard().setObject(kKey4UserWebView, c.userWantsLegacy);
        EXPECT_EQ(page()->webView()->kind(), c.kind) << c.toolkit << " " << c.userWantsLegacy;
    }
}

TEST_F(WebViewControllerTest, PageMessagesAreAnsweredHereRoutedOrDropped) {
    std::vector<std::string> systemLines;
    std::mutex linesMutex;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) {
        // The sink and the waiting check below share the list and take the same mutex, so a line
        // may arrive while the lines are being counted.
        const std::lock_guard lock(linesMutex);
        systemLines.push_back(line);
    });
    const auto controller = trustedPage();
    auto& web = doubleOf(*controller);

    struct Dropped {
        const char* what;
        const char* json;
    };
    // None of these messages gets an answer. The list and the number are dropped without a log
    // line; the two objects that lack a command number are the ones counted below.
    for (const auto& c : {Dropped{"a list", "[11, 2]"}, Dropped{"a number", "5"}, Dropped{"no cmd", R"({"subCmd": 1})"},
                          Dropped{"no subCmd", R"({"cmd": 11, "params": {}})"}}) {
        const auto reply = web.postMessage("Supercall", c.json);
        ASSERT_TRUE(reply) << c.what;
        // The reply object exists although nobody answered, so its "answered" flag has to be
        // checked and not just its presence.
        EXPECT_FALSE(reply->answered) << c.what;
    }
    EXPECT_TRUE(routed.empty());
    EXPECT_TRUE(test::waitUntil([&] {
        const std::lock_guard lock(linesMutex);
        return std::count(systemLines.begin(), systemLines.end(), WebViewController::kCommandNumberError) == 2;
    })) << "each message without its numbers is logged once";

    // Registration is answered here, with a JSON boolean, and never routed.
    auto reply = web.postMessage("Supercall", R"({"cmd": 11, "subCmd": 2, "params": {"registers": [22, 23, "x"]}})");
    ASSERT_TRUE(reply && reply->answered);
    EXPECT_EQ(reply->value, (Value{{"status", true}, {"msg", ""}}));
    // The entry "x" is skipped and does not spoil the rest of the list.
    EXPECT_EQ(controller->webSuperCallDelegate()->registerStrings(), (std::set<std::int64_t>{22, 23}));
    // The command numbers themselves are read loosely: the string "11" and the fraction 2.0 still
    // make up the registration command 11/2.
    reply = web.postMessage("Supercall", R"({"cmd": "11", "subCmd": 2.0})");
    ASSERT_TRUE(reply && reply->answered);
    EXPECT_EQ(controller->webSuperCallDelegate()->registerStrings(), std::set<std::int64_t>{})
        << "a registration without a list leaves an empty set";
    EXPECT_TRUE(routed.empty());

    // Everything else goes to the chain: an answer at once...
    answerAtOnce = Value{{"status", true}, {"msg", ""}, {"data", 7}};
    // It shares its cmd with the registration, so this shows that the pair 11/2 is held back and
    // not the whole of command 11.
    reply = web.postMessage("Supercall", R"({"cmd": 11, "subCmd": 3, "params": {"a": 1}})");
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].cmd, 11);
    EXPECT_EQ(routed[0].subCmd, 3);
    EXPECT_EQ(routed[0].params, (Value{{"a", 1}}));
    ASSERT_TRUE(reply->answered);
    EXPECT_EQ(reply->value["data"].toInt(), 7);
    // ...or later, through the reply the handler kept.
    answerAtOnce.reset();
    reply = web.postMessage("Supercall", R"({"cmd": 14, "subCmd": 1})");
    ASSERT_EQ(routed.size(), 2u);
    // A message without "params" is routed with an absent value, which a handler can tell from an
    // empty object.
    EXPECT_TRUE(routed[1].params.isAbsent());
    EXPECT_FALSE(reply->answered);
    // The stored reply fills the same object the page got back from postMessage, which is why its
    // flag turns true without another message.
    routed[1].reply(Value{{"status", false}, {"msg", "later"}});
    EXPECT_TRUE(reply->answered);
    EXPECT_EQ(reply->value["msg"].toString(), "later");
}

TEST_F(WebViewControllerTest, OnlyTrustedPagesReachTheBridge) {
    // The list is replaced, not extended. The adzip address in the first case is accepted although
    // its host is not in the new list.
    setTrustedPageDomains({"pages.test"});
    const auto controller = page();
    auto& web = doubleOf(*controller);
    answerAtOnce = Value{{"status", true}};
    struct Case {
        const char* url;
        bool trusted;
    };
    // A domain covers its subdomains but needs the dot: "m.pages.test" passes and "evilpages.test"
    // does not. In the address with "@" the host is the part after it, so "pages.test" is merely a
    // user name there. Case in the host does not matter, but plain http is refused even for a
    // listed domain.
    for (const auto& c :
         {Case{"adzip://y.plimo.com/index.html", true}, Case{"https://pages.test/a", true},
          Case{"https://m.pages.test/a", true}, Case{"https://PAGES.test/a", true}, Case{"http://pages.test/a", false},
          Case{"https://evilpages.test/a", false}, Case{"https://pages.test.evil.test/a", false},
          Case{"https://pages.test@evil.test/a", false}, Case{"file:///tmp/a.html", false}, Case{"", false}}) {
        web.finishNavigation(c.url);
        // Cleared for each address, so the size checked below belongs to this one message.
        routed.clear();
        const auto reply = web.postMessage("Supercall", R"({"cmd": 11, "subCmd": 3})");
        EXPECT_EQ(reply->answered, c.trusted) << c.url;
        EXPECT_EQ(routed.size(), c.trusted ? 1u : 0u) << c.url;
    }

    // Frames of other origins never load inside a page.
    struct Frame {
        const char* url;
        bool mainFrame;
        plat::NavigationPolicy policy;
    };
    // The address rule applies to frames inside the page, with "about:blank" allowed as well. The
    // main frame may navigate anywhere, since the check on messages goes by the address it ends up
    // at.
    for (const auto& f : {Frame{"https://evil.test/frame", false, plat::NavigationPolicy::Cancel},
                          Frame{"http://pages.test/frame", false, plat::NavigationPolicy::Cancel},
                          Frame{"https://pages.test/frame", false, plat::NavigationPolicy::Allow},
                          Frame{"adzip://y.plimo.com/frame.html", false, plat::NavigationPolicy::Allow},
                          Frame{"about:blank", false, plat::NavigationPolicy::Allow},
                          Frame{"https://evil.test/", true, plat::NavigationPolicy::Allow}}) {
        EXPECT_EQ(web.decidePolicy({f.url, f.mainFrame}), f.policy) << f.url << " main " << f.mainFrame;
    }
}

TEST_F(WebViewControllerTest, AControllerThatIsGoneTakesNoMessages) {
    // 1500 lies below the border of 1561, so this runs with the legacy kind of web view.
    WebViewController::emulateToolkitVersion(1500);
    auto controller = trustedPage();
    // Holding the web view separately lets it outlive its controller, which is the situation under
    // test.
    const auto web = controller->webView()->webView();
    ASSERT_TRUE(doubleOf(*controller).postMessage("Supercall", R"({"cmd": 11, "subCmd": 2})"));
    // The registry is replaced before the controller is released, so that a reference held by the
    // old registry does not keep it alive.
    registry = WindowManager::create();
    controller.reset();
    EXPECT_FALSE(
        std::static_pointer_cast<plat::PageDouble>(web)->postMessage("Supercall", R"({"cmd": 11, "subCmd": 2})"))
        << "the bridge handler must go with its controller";
}

TEST_F(WebViewControllerTest, AddressesLoadOfflineDirectlyOrThroughTheProbe) {
    const auto controller = page();
    auto& web = doubleOf(*controller);
    struct Case {
        const char* address;
        const char* loaded;
    };
    for (const auto& c : {Case{"y.plimo.com/index.html", "adzip://y.plimo.com/index.html"},
                          Case{"https://pages.test/a?b=1", "https://pages.test/a?b=1"},
                          Case{"adzip://y.plimo.com/x.html", "adzip://adzip://y.plimo.com/x.html"},
                          Case{"bad address with blanks", nullptr}, Case{"", nullptr}}) {
        // The double collects its loads over the whole test, so each check counts from the number
        // before the call.
        const auto before = web.loads().size();
        controller->loadwithParam(Value{{"address", c.address}});
        if (!c.loaded) {
            EXPECT_EQ(web.loads().size(), before) << c.address;
            continue;
        }
        ASSERT_EQ(web.loads().size(), before + 1) << c.address;
        EXPECT_EQ(web.loads().back().url, c.loaded);
        // Loads have to bypass the cache, on the direct way here as well as after the probe below.
        EXPECT_TRUE(web.loads().back().noCache);
    }

    // http goes through the probe and loads on the main queue afterwards,
    // also when no way answered.
    const test::TempDir folder;
    ASSERT_TRUE(plat::writeFileAtomically(folder / "page.html", "<html></html>", 0644));
    const test::LoopbackHttpServer server(folder.path());
    ASSERT_NE(server.port(), 0);
    // Nothing listens on this port, so the probe gets no answer, and the address must load all the
    // same.
    const std::string dead = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/page.html";
    for (const std::string& address : {server.url("page.html"), dead}) {
        const auto before = web.loads().size();
        controller->loadwithParam(Value{{"address", address}});
        EXPECT_EQ(web.loads().size(), before) << "the probe comes first: " << address;
        // The load is delivered through the main loop, which does not run by itself in a test.
        // Turning it here is what lets the result arrive.
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return web.loads().size() > before; },
                                                   test::scaled(std::chrono::seconds(30))))
            << "nothing loaded after the probe of " << address;
        ASSERT_EQ(web.loads().size(), before + 1);
        // What loads is the address that was asked for, also when the probe failed.
        EXPECT_EQ(web.loads().back().url, address);
        EXPECT_TRUE(web.loads().back().noCache);
    }
}

TEST_F(WebViewControllerTest, KeyWindowParameterReachesAContentWindow) {
    const auto controller = page();
    const auto window = std::dynamic_pointer_cast<ContentWindow>(controller->window());
    ASSERT_TRUE(window);
    controller->loadwithParam(Value{{"keyWindow", false}});
    EXPECT_FALSE(window->isCanBecomeKeyWindow());
    // The call carries another parameter but no "keyWindow", so the false set before must survive.
    controller->loadwithParam(Value{{"address", 5}});
    EXPECT_FALSE(window->isCanBecomeKeyWindow()) << "a parameter left out changes nothing";
    controller->loadwithParam(Value{{"keyWindow", true}});
    EXPECT_TRUE(window->isCanBecomeKeyWindow());
}

TEST_F(WebViewControllerTest, PageGeometryReachesTheWebViewAndTheFollowers) {
    const auto controller = page();
    const auto& web = *controller->webView();
    // The vertical axis is turned over: in a page 600 high, 30 from one edge becomes 600 - 30 =
    // 570 from the other. The horizontal value stays.
    EXPECT_EQ(controller->changePoint({10, 30}), (plat::Point{10, 570}));

    const auto follower = std::make_shared<Follower>();
    const auto other = std::make_shared<Follower>();
    controller->addWebViewChangeNotify(follower);
    controller->addWebViewChangeNotify(other);
    {
        // The test gives up its own reference right after adding the follower, so the
        // notifications below also run with an entry the test no longer owns.
        const auto released = std::make_shared<Follower>();
        controller->addWebViewChangeNotify(released);
    }
    controller->removeWebViewChangeNotify(other);

    controller->setRectForView("transparent", {0, 0, 800, 500});
    // The part after the dot names a child of the transparent area. "transparent." with nothing
    // after the dot sets the child with the empty name.
    controller->setRectForView("transparent.video", {10, 10, 100, 50});
    controller->setRectForView("transparent.", {1, 1, 2, 2});
    controller->setRectForView("content", {0, 40, 800, 560});
    // Unknown names are ignored, and so is a child of "content": that area has none.
    for (const char* ignored : {"", "other", "other.video", "content.x"})
        controller->setRectForView(ignored, {5, 5, 5, 5});
    EXPECT_EQ(web.transparentRect(), (Rect{0, 0, 800, 500}));
    EXPECT_EQ(web.contentRect(), (Rect{0, 40, 800, 560}));
    EXPECT_EQ(*web.getVirtualChildren(),
              (std::map<std::string, Rect>{{"", {1, 1, 2, 2}}, {"video", {10, 10, 100, 50}}}));
    // Followers hear of child areas alone, in the order they were set; the transparent and content
    // rectangles are not announced.
    EXPECT_EQ(follower->told,
              (std::vector<std::pair<std::string, Rect>>{{"video", {10, 10, 100, 50}}, {"", {1, 1, 2, 2}}}));
    EXPECT_TRUE(other->told.empty());

    follower->told.clear();
    controller->clearAllViewRect();
    EXPECT_EQ(web.transparentRect(), Rect{});
    EXPECT_TRUE(web.getVirtualChildren()->empty());
    // Clearing reports an empty rectangle for each child. The order is now that of the map's keys,
    // so the empty name comes before "video", unlike the order of setting.
    EXPECT_EQ(follower->told, (std::vector<std::pair<std::string, Rect>>{{"", {}}, {"video", {}}}));

    // The number 1 counts as true just like the boolean.
    controller->viewState(plat::Array{Value{{"type", "back"}, {"state", true}},
                                      Value{{"type", "forward"}, {"state", 1}},
                                      Value{{"type", "reload"}, {"state", false}}});
    EXPECT_TRUE(web.canContentGoback());
    EXPECT_TRUE(web.canContentGoForward());
    controller->viewState(plat::Array{Value{{"type", "forward"}, {"state", false}}});
    // The second list does not mention "back", so its state remains from the first.
    EXPECT_TRUE(web.canContentGoback());
    EXPECT_FALSE(web.canContentGoForward());
}

TEST_F(WebViewControllerTest, TheAlphaRuleHoldsTheWindowBackUntilThePageDrawsItsFirstContent) {
    struct Case {
        int toolkit;
        bool everyPageShows;
    };
    for (const auto& c : {Case{WebViewController::kLinuxToolkitVersion, true}, Case{1500, false}}) {
        WebViewController::emulateToolkitVersion(c.toolkit);
        // The name contains the toolkit version, so the two rounds use different page names in the
        // same registry.
        const auto controller = page("Page" + std::to_string(c.toolkit));
        const auto window = controller->window();
        auto& web = doubleOf(*controller);
        // Without the wish the window keeps its alpha.
        controller->loadControllerCompleted();
        EXPECT_EQ(window->alphaValue(), 1.0);
        web.finishNavigation("adzip://y.plimo.com/index.html");
        EXPECT_TRUE(controller->loadFinish());

        controller->setShowWantLoadSuccess(true);
        // With the wish set, this call hides the window and takes back the finished state, so the
        // page has to finish loading again.
        controller->loadControllerCompleted();
        EXPECT_EQ(window->alphaValue(), 0.0) << c.toolkit;
        EXPECT_FALSE(controller->loadFinish());
        web.finishNavigation("adzip://y.plimo.com/index.html");
        EXPECT_TRUE(controller->loadFinish());
        EXPECT_EQ(window->alphaValue(), 0.0) << c.toolkit << ": loaded is not yet drawn";
        web.paintVisuallyNonEmpty();
        EXPECT_EQ(window->alphaValue(), 1.0) << c.toolkit;
        // A marker value that neither hiding nor showing would produce. If it survives the next
        // drawing, the rule did not act again.
        window->setAlphaValue(0.5);
        web.finishNavigation("adzip://y.plimo.com/next.html");
        web.paintVisuallyNonEmpty();
        // With the newer kind the first drawing of each page sets the alpha to 1. The legacy kind
        // acted once and leaves the 0.5 alone.
        EXPECT_EQ(window->alphaValue(), c.everyPageShows ? 1.0 : 0.5) << c.toolkit;
    }

    // A view inside a parent has no window of its own to hide.
    const auto embedded = page("Embedded", FrameType::View);
    embedded->setShowWantLoadSuccess(true);
    const auto parent = shown({0, 0, 300, 200});
    parent->contentView()->addSubview(embedded->view());
    // Again a marker: an embedded page that reached for its parent's window would change 0.7 to 0
    // or 1.
    parent->setAlphaValue(0.7);
    doubleOf(*embedded).finishNavigation("adzip://y.plimo.com/index.html");
    doubleOf(*embedded).paintVisuallyNonEmpty();
    EXPECT_EQ(parent->alphaValue(), 0.7);
}

TEST_F(WebViewControllerTest, AWindowWhosePageNeverDrawsShowsAtTheTimeLimitAfterItWasAskedTo) {
    // From here on time moves when advance() is called, so the limit can be checked to the
    // millisecond without waiting.
    test::ManualClockScope clock;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(WebViewController::kFirstPaintTimeLimit);
    // Moving the clock does not run a due timer by itself; the main loop has to turn once for it
    // to fire.
    const auto advance = [&](std::chrono::milliseconds by) {
        clock.clock().advance(by);
        plat::RunLoop::main().runOnce();
    };
    struct Case {
        const char* what;
        bool painted;
    };
    for (const auto& c : {Case{"a page that never draws", false}, Case{"a page that drew", true}}) {
        const auto controller = page(c.what);
        const auto window = controller->window();
        controller->setShowWantLoadSuccess(true);
        controller->loadControllerCompleted();
        doubleOf(*controller).finishNavigation("adzip://y.plimo.com/index.html");
        // Not asked to show yet: nothing counts.
        advance(limit * 2);
        // Twice the limit has passed and the window is still hidden, so the count does not start
        // with the load. It starts when the registry is asked to show the controller.
        EXPECT_EQ(window->alphaValue(), 0.0) << c.what;

        ASSERT_TRUE(registry->showViewController(controller, "", ShowType::Child)) << c.what;
        if (c.painted) {
            doubleOf(*controller).paintVisuallyNonEmpty();
            // Hidden again by someone else: the time limit must not undo that.
            window->setAlphaValue(0.5);
        }
        // One millisecond short of the limit nothing may have changed; the next step reaches it
        // exactly. An undrawn window then goes from 0 to 1, while the one that drew keeps the 0.5
        // set from outside.
        advance(limit - std::chrono::milliseconds(1));
        EXPECT_EQ(window->alphaValue(), c.painted ? 0.5 : 0.0) << c.what;
        advance(std::chrono::milliseconds(1));
        EXPECT_EQ(window->alphaValue(), c.painted ? 0.5 : 1.0) << c.what;
    }
}

TEST_F(WebViewControllerTest, LegacyFileInputsChooseThroughTheOpenPanel) {
    WebViewController::emulateToolkitVersion(1500);
    const auto controller = page();
    // Answers in place of a real dialog. It returns two files only if the panel allows several, so
    // the result also shows that the page's request for multiple files was passed on.
    plat::OpenPanel::setPresenter([](plat::OpenPanel& panel) {
        panel.setURLs(panel.allowsMultipleSelection() ? std::vector<std::filesystem::path>{"/m/a b.mp3", "/m/c#1.mp3"}
                                                      : std::vector<std::filesystem::path>{"/m/a b.mp3"});
        return plat::OpenPanel::Response::OK;
    });
    // The optional separates "not called back yet" from "called back with no files", which the
    // cancelled case depends on.
    std::optional<std::vector<std::string>> chosen;
    doubleOf(*controller).runOpenPanel(true, [&](std::vector<std::string> urls) { chosen = std::move(urls); });
    EXPECT_TRUE(
        plat::RunLoop::main().runUntil([&] { return chosen.has_value(); }, test::scaled(std::chrono::seconds(5))));
    // Paths come back as file addresses, so the blank becomes %20 and the "#" becomes %23. Left as
    // it is, "#" would begin a fragment and cut the name short.
    EXPECT_EQ(chosen, (std::vector<std::string>{"file:///m/a%20b.mp3", "file:///m/c%231.mp3"}));
    plat::OpenPanel::setPresenter(nullptr);
    // Without this reset the wait below would end at once on the result of the first panel.
    chosen.reset();
    doubleOf(*controller).runOpenPanel(false, [&](std::vector<std::string> urls) { chosen = std::move(urls); });
    EXPECT_TRUE(
        plat::RunLoop::main().runUntil([&] { return chosen.has_value(); }, test::scaled(std::chrono::seconds(5))));
    EXPECT_EQ(chosen, std::vector<std::string>{}) << "a cancelled panel chooses nothing";
}
