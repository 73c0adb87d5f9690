/*
 * Drives a WindowManager through the life of a controller: made by name and frame type, shown
 * under a parent name with a show type, closed, and looked up again. The probe classes supplying
 * the controllers are entered in process-wide class registries by SetUp, so TearDown has to take
 * them out again. Each test compares several views of the same event: the registry's lookups, the
 * state of windows and views, and the reports collected by a RecordingObserver. Tests of delayed
 * release also need a ManualClockScope and turn the main run loop themselves.
 */
#include "platform/view/WindowFixture.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/AppNotifyDelegate.h"
#include "platform/app/ClassRegistry.h"
#include "platform/files/ApplicationHome.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/WindowController.h"
#include "support/ManualClockScope.h"
#include "windows/ContentWindow.h"
#include "windows/TitleWindow.h"
#include "windows/TopBanOperationView.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

#include <filesystem>

using plat::Rect;
using plat::Value;

namespace {

// Controller with a fixed 300 by 200 view, so the size of a window made around it can be
// predicted. A test clears allowShow or allowHide to make the registry refuse, and reads connected
// to learn how often showing reached completeConnectViewController.
class ProbeController : public CommonViewController {
public:
    int connected = 0;
    bool allowShow = true;
    bool allowHide = true;
    void loadView() override { setView(std::make_shared<plat::View>(Rect{0, 0, 300, 200})); }
    void completeConnectViewController() override { ++connected; }
    bool canShow() const override { return allowShow; }
    bool canHide() const override { return allowHide; }
};

// A page controller made from the page class name.
class PageProbe : public ProbeController {};
// The class a page name + "Controller" finds.
class NamedPageProbe : public ProbeController {};
// Derives from plat::ViewController and not from CommonViewController, so a name that leads to
// this class gives a null result without an error.
class PlainViewController : public plat::ViewController {};

// An interface whose initial controller is a window controller hosting a probe.
class ProbeWindowInterface : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef&) override {
        const auto windowController = std::make_shared<plat::WindowController>();
        // A bare plat::Window, neither ContentWindow nor TitleWindow, which is why the creation
        // test expects the kind "other" for it.
        windowController->setWindow(plat::Window::create({0, 0, 200, 150}, plat::kWindowStyleTitled));
        windowController->setContentViewController(std::make_shared<ProbeController>());
        return {windowController};
    }
};

// Yields a window controller that was given neither a window nor a content controller: the input
// for the error raised where a view controller is needed.
class EmptyWindowInterface : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef&) override {
        return {std::make_shared<plat::WindowController>()};
    }
};

class RecordingObserver : public ViewNotifyObserver {
public:
    // Reports stay in order of arrival, so a test can compare a whole sequence and not just its
    // members.
    std::vector<std::pair<std::string, Value>> reports;
    void viewNotifyObserver(const std::string& name, const Value& status) override {
        reports.emplace_back(name, status);
    }
    // Returns a copy filtered by name; reports that arrive later do not show up in a list already
    // taken.
    std::vector<Value> of(const std::string& name) const {
        std::vector<Value> found;
        for (const auto& [n, v] : reports) {
            if (n == name) found.push_back(v);
        }
        return found;
    }
    /// Only the shown and closed reports, without the moves of centring.
    std::vector<Value> statuses(const std::string& name) const {
        std::vector<Value> found;
        for (const auto& v : of(name)) {
            // Position and size reports carry a dictionary under their own key and no boolean
            // status, so {"position": {x, y}} is dropped while {"status": true} is kept.
            if (v["status"].isBoolean()) found.push_back(v);
        }
        return found;
    }
};

class HubListener : public AppNotifyDelegate {
public:
    std::vector<std::string> keys;
    void notifyConfig(const std::string& key, const Value&) override { keys.push_back(key); }
};

Value statusOf(bool on) { return Value(plat::Dictionary{{"status", on}}); }

// Looks at the direct subviews of the content view only; an overlay nested any deeper would count
// as absent.
bool hasOverlay(const plat::Window& window) {
    for (const auto& view : window.contentView()->subviews()) {
        if (std::dynamic_pointer_cast<TopBanOperationView>(view)) return true;
    }
    return false;
}

// Names under which the probe class is registered.
constexpr const char* kProbeNames[] = {"Probe", "Main", "Other", "Orphan", "Refused", "Quiet", "Kept", "View"};

class WindowManagerTest : public test::WindowTest {
protected:
    void SetUp() override {
        // The base fixture is set up before anything here and torn down after everything in
        // TearDown, so the class registries are changed only while it is in place.
        WindowTest::SetUp();
        auto& classes = plat::ClassRegistry<plat::Responder>::shared();
        // All these names share one class, so controllers in a test differ by the name they are
        // registered under and not by behaviour.
        for (const char* name : kProbeNames) classes.registerClass<ProbeController>(name);
        classes.registerClass<PageProbe>("WebView");
        classes.registerClass<PlainViewController>("Plain");
        auto& interfaces = plat::ClassRegistry<plat::InterfaceBuilder>::shared();
        interfaces.registerClass<ProbeWindowInterface>("ProbeWindow");
        interfaces.registerClass<EmptyWindowInterface>("WindowOnly");
        // Content windows depend on the "Content" entry: the test that installs a list without it
        // gets an error and a controller that has no window.
        registry->setFrameTypeStoryBoard({"", "Content", "", ""});
        // "WebView" was registered as PageProbe above, which makes PageProbe the fallback for
        // pages that have no class of their own.
        registry->setUrlTypeName("WebView");
        registry->addViewNotifyObserver(observer);
    }
    void TearDown() override {
        // The class registries outlive the fixture, so a name left behind would still resolve in
        // later tests.
        for (const char* name : kProbeNames) plat::ClassRegistry<plat::Responder>::shared().unregisterClass(name);
        // "LyricController" is registered by a single test, yet this runs after every test, so
        // unregisterClass is also called for a name that was not registered.
        for (const char* name : {"WebView", "Plain", "LyricController"}) {
            plat::ClassRegistry<plat::Responder>::shared().unregisterClass(name);
        }
        for (const char* name : {"ProbeWindow", "WindowOnly"}) {
            plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
        }
        WindowTest::TearDown();
    }

    // Null both when the registry makes nothing and when the result is no ProbeController. Tests
    // use the result unchecked, so pass a name that leads to a probe.
    std::shared_ptr<ProbeController> make(const std::string& name, FrameType frameType) {
        return std::dynamic_pointer_cast<ProbeController>(registry->viewController(name, frameType));
    }
    /// A probe registered under `name` as a shown plain window.
    std::shared_ptr<ProbeController> shownParent(const std::string& name) {
        // The name doubles as the parent name that tests later pass to showViewController for the
        // child.
        auto parent = make(name, FrameType::TitleWindow);
        registry->showViewController(parent, "", ShowType::Child);
        return parent;
    }

    // Created while the fixture object is constructed, hence before SetUp runs, and destroyed
    // after TearDown unless a test resets it earlier. The observer below is destroyed before it.
    std::shared_ptr<WindowManager> registry = WindowManager::create();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
};

/// Like a page's forwarder: leaves the registry's observers when it goes.
class LeavingController final : public ProbeController {
public:
    // Calls back into the registry through a raw pointer, so the controller must go before the
    // registry does, or while the registry can still handle a removal. The last two tests depend
    // on this call.
    ~LeavingController() override {
        if (registry) registry->removeViewNotifyObserver(leaving);
    }
    // Not owned, and filled in only after creation because the class registry constructs the
    // object without arguments. While it is null the destructor leaves the registry alone.
    WindowManager* registry = nullptr;
    std::shared_ptr<ViewNotifyObserver> leaving;
};

/// A "Leaving" controller of `registry`, shown, that takes `leaving` out of
/// the registry's observers when it goes; null when none could be made.
std::shared_ptr<LeavingController> shownLeavingController(WindowManager& registry,
                                                          std::shared_ptr<ViewNotifyObserver> leaving) {
    // "Leaving" is not among the names SetUp registers; the calling test has to register it first,
    // otherwise the result is null.
    auto controller =
        std::dynamic_pointer_cast<LeavingController>(registry.viewController("Leaving", FrameType::TitleWindow));
    if (!controller) return nullptr;
    controller->registry = &registry;
    controller->leaving = std::move(leaving);
    registry.showViewController(controller, "", ShowType::Child);
    return controller;
}

}  // namespace

TEST_F(WindowManagerTest, CreatesByFrameTypeAndRegistersUnderTheName) {
    struct Case {
        const char* source;
        FrameType frameType;
        FrameType resolved;
        const char* window;  // "", "content", "title", "other"
    };
    // With FrameType::None the source decides: a plain class becomes a View without a window,
    // while an interface that starts with a window controller becomes a TitleWindow. An explicit
    // type is kept as asked.
    const Case cases[] = {
        {"Probe", FrameType::None, FrameType::View, ""},
        {"ProbeWindow", FrameType::None, FrameType::TitleWindow, "other"},
        {"Probe", FrameType::ContentWindow, FrameType::ContentWindow, "content"},
        {"Probe", FrameType::TitleWindow, FrameType::TitleWindow, "title"},
        {"Probe", FrameType::View, FrameType::View, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " type " << static_cast<int>(c.frameType));
        std::optional<plat::Error> error;
        const auto controller = registry->viewController(c.source, c.frameType, &error);
        ASSERT_NE(controller, nullptr);
        EXPECT_FALSE(error);
        EXPECT_EQ(registry->getViewController(controller->name()), controller);
        EXPECT_EQ(controller->frameType(), c.resolved);
        const auto window = controller->window();
        // The casts are tried in order and the first match wins, leaving "other" for a window of
        // neither special class.
        const std::string kind = !window                                            ? ""
                                 : std::dynamic_pointer_cast<ContentWindow>(window) ? "content"
                                 : std::dynamic_pointer_cast<TitleWindow>(window)   ? "title"
                                                                                    : "other";
        EXPECT_EQ(kind, c.window);
        if (window) {
            // The controller must be the window's delegate, since moves, resizes and closing reach
            // the registry through it.
            EXPECT_EQ(window->delegate(), std::dynamic_pointer_cast<plat::WindowDelegate>(controller));
            EXPECT_EQ(registry->getWindowController(controller->name())->window(), window);
        }
        // Tests the requested type, not the resolved one. A window made to host the probe takes
        // its content size from the probe's 300 by 200 view.
        if (hostsWindow(c.frameType)) {
            EXPECT_EQ(window->contentRect().size, (plat::Size{300, 200}));
        }
    }
}

TEST_F(WindowManagerTest, NamesWithoutBuilderOrClassAndUnknownTypesGiveNothing) {
    // The casts add the raw values 4 and -1, so that numbers other than the named frame types are
    // tried as well.
    for (const auto type : {FrameType::None, FrameType::ContentWindow, FrameType::TitleWindow, FrameType::View,
                            static_cast<FrameType>(4), static_cast<FrameType>(-1)}) {
        const auto number = static_cast<int>(type);
        std::optional<plat::Error> error;
        EXPECT_EQ(registry->viewController("NSWindowController", type, &error), nullptr) << number;
        EXPECT_EQ(registry->viewController("Plain", type, &error), nullptr) << number;
        // Nothing found is reported by the null pointer alone; a caller that looks only at the
        // error would miss it.
        EXPECT_FALSE(error) << number;
    }
    // "Probe" does have a class, so null here is due to the type 5 and not to the name.
    EXPECT_EQ(registry->viewController("Probe", static_cast<FrameType>(5)), nullptr);
    EXPECT_EQ(registry->getViewController("Plain"), nullptr);
    EXPECT_EQ(registry->getWindowController("Plain"), nullptr);
}

TEST_F(WindowManagerTest, WindowControllerWhereViewControllerIsNeededIsAnError) {
    for (const auto type : {FrameType::ContentWindow, FrameType::TitleWindow, FrameType::View}) {
        std::optional<plat::Error> error;
        EXPECT_EQ(registry->viewController("WindowOnly", type, &error), nullptr);
        // Unlike an unknown name, a source of the wrong kind sets the error besides returning
        // null.
        ASSERT_TRUE(error) << static_cast<int>(type);
        EXPECT_EQ(error->domain(), "类型加载不匹配");
        EXPECT_EQ(error->code(), -1);
        // The failed creation must not leave an entry in either lookup, or a later search would
        // find half a result.
        EXPECT_EQ(registry->getViewController("WindowOnly"), nullptr);
        EXPECT_EQ(registry->getWindowController("WindowOnly"), nullptr);
    }
}

TEST_F(WindowManagerTest, ContentTypeWithoutStoryboardIsRegisteredWithoutWindow) {
    // Replaces the list from SetUp with one that has no "Content" entry.
    registry->setFrameTypeStoryBoard({"", ""});
    std::optional<plat::Error> error;
    const auto controller = registry->viewController("Probe", FrameType::ContentWindow, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "无法匹配content类型的stroyboard");
    EXPECT_EQ(error->code(), -1);
    // Error and controller come together here: a set error does not imply a null result, and the
    // controller is registered although it has no window.
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(registry->getViewController("Probe"), controller);
    EXPECT_EQ(controller->window(), nullptr);
}

TEST_F(WindowManagerTest, PageControllersComeFromNamedClassElsePageClass) {
    // No "LyricController" exists yet, so the page falls back to PageProbe, while the controller
    // still bears the page's name.
    auto page = registry->webViewControllerWithFrameType(FrameType::ContentWindow, "Lyric");
    EXPECT_NE(std::dynamic_pointer_cast<PageProbe>(page), nullptr);
    EXPECT_EQ(page->name(), "Lyric");
    EXPECT_NE(std::dynamic_pointer_cast<ContentWindow>(page->window()), nullptr);

    // From here the same call finds "Lyric" + "Controller" and prefers it to the page class.
    // TearDown removes the name.
    plat::ClassRegistry<plat::Responder>::shared().registerClass<NamedPageProbe>("LyricController");
    page = registry->webViewControllerWithFrameType(FrameType::ContentWindow, "Lyric");
    EXPECT_NE(std::dynamic_pointer_cast<NamedPageProbe>(page), nullptr);
    // The named class is only tried for content windows.
    page = registry->webViewControllerWithFrameType(FrameType::View, "Lyric");
    EXPECT_NE(std::dynamic_pointer_cast<PageProbe>(page), nullptr);
}

TEST_F(WindowManagerTest, BuilderOfANameComesBeforeClassOfThatName) {
    // On its own this class would give null, as "Plain" does, so a TitleWindow result can only
    // come from the builder of the same name.
    plat::ClassRegistry<plat::Responder>::shared().registerClass<PlainViewController>("ProbeWindow");
    const auto controller = registry->viewController("ProbeWindow", FrameType::None);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->frameType(), FrameType::TitleWindow);
    // TearDown removes "ProbeWindow" from the interface registry only, so the responder entry has
    // to be taken out here.
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("ProbeWindow");
}

TEST_F(WindowManagerTest, CreatingARegisteredNameReplacesIt) {
    // Holding the first controller keeps its memory in use, so the second cannot land at the same
    // address and the comparison means something.
    const auto first = make("Probe", FrameType::TitleWindow);
    const auto second = make("Probe", FrameType::TitleWindow);
    ASSERT_NE(first, second);
    EXPECT_EQ(registry->getViewController("Probe"), second);
    EXPECT_EQ(registry->getWindowController("Probe")->window(), second->window());
}

TEST_F(WindowManagerTest, PlainWindowWithoutParentIsKeyAndCentredOnScreen) {
    const auto controller = make("Probe", FrameType::TitleWindow);
    bool handled = false;
    // "Nobody" is not registered. An unknown parent does not make showing fail; the window is
    // simply shown without one.
    ASSERT_TRUE(registry->showViewController(controller, "Nobody", ShowType::Child, [&] { handled = true; }));
    const auto window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->parentWindow(), nullptr);
    const Rect visible = plat::Screen::mainScreen()->visibleFrame();
    // Centring uses the visible frame, not the whole screen: each origin is the minimum plus half
    // the space left over. For a visible width of 1000 and a window 300 wide, x is minX + 350.
    EXPECT_EQ(window->frame().origin,
              (plat::Point{visible.minX() + (visible.width() - window->frame().width()) / 2,
                           visible.minY() + (visible.height() - window->frame().height()) / 2}));
    EXPECT_EQ(controller->showType(), ShowType::Child);
    // The unknown name is not stored, so closing later has no parent name to look up.
    EXPECT_EQ(controller->parentWindowName(), "");
    EXPECT_EQ(controller->connected, 1);
    EXPECT_TRUE(handled);
    EXPECT_EQ(observer->statuses("Probe"), std::vector<Value>{statusOf(true)});
}

TEST_F(WindowManagerTest, FloatingChildBlocksParentUntilClosed) {
    const auto parent = shownParent("Main");
    // A known frame lets centring on the parent be computed: for a child frame 300 wide, x is 200
    // + (600 - 300) / 2 = 350.
    parent->window()->setFrame({200, 100, 600, 500});
    const auto child = make("Probe", FrameType::TitleWindow);
    ASSERT_TRUE(registry->showViewController(child, "Main", ShowType::Float));
    const auto window = child->window();
    EXPECT_EQ(window->parentWindow(), parent->window());
    EXPECT_TRUE(hasOverlay(*parent->window()));
    EXPECT_EQ(child->parentWindowName(), "Main");
    EXPECT_EQ(window->frame().origin,
              (plat::Point{200 + (600 - window->frame().width()) / 2, 100 + (500 - window->frame().height()) / 2}));

    ASSERT_TRUE(registry->closeViewController(child));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(hasOverlay(*parent->window()));
    EXPECT_EQ(registry->getViewController("Probe"), nullptr);
    EXPECT_EQ(registry->getWindowController("Probe"), nullptr);
    // The hiding mark is cleared again once the close is complete.
    EXPECT_FALSE(child->hiding());
}

TEST_F(WindowManagerTest, ModalWindowCloseReportsTwiceAndReleasesAfterFiveSeconds) {
    // Has to exist before the controller is closed, because the five seconds of the delayed
    // release are measured on this clock.
    test::ManualClockScope clock;
    const auto parent = shownParent("Main");
    // Weak pointers outlast the block below without owning anything. Once its shared pointers are
    // gone, what keeps the objects alive is the delayed release.
    std::weak_ptr<ProbeController> weakChild;
    std::weak_ptr<plat::Window> weakWindow;
    {
        const auto child = make("Probe", FrameType::TitleWindow);
        weakChild = child;
        weakWindow = child->window();
        ASSERT_TRUE(registry->showViewController(child, "Main", ShowType::Modal));
        EXPECT_EQ(plat::Application::shared().modalWindow(), child->window());
        EXPECT_EQ(child->modalSession(), child->window());
        EXPECT_TRUE(hasOverlay(*parent->window()));
        EXPECT_TRUE(child->window()->isVisible());

        int handled = 0;
        ASSERT_TRUE(registry->closeViewController(child, [&] { ++handled; }));
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(plat::Application::shared().modalWindow(), nullptr);
        EXPECT_EQ(child->modalSession(), nullptr);
        EXPECT_FALSE(child->window()->isVisible());
        EXPECT_FALSE(hasOverlay(*parent->window()));
        // A modal close reports false twice, yet the handler above ran once; observers must cope
        // with the repeated report.
        EXPECT_EQ(observer->statuses("Probe"), (std::vector<Value>{statusOf(true), statusOf(false), statusOf(false)}));
        EXPECT_EQ(registry->getViewController("Probe"), nullptr);
    }
    auto& loop = plat::RunLoop::main();
    // 4.9 s is just short of the limit, so the controller must survive turning the loop. The
    // further 0.2 s makes 5.1 s and both objects must go.
    clock.advance(4.9);
    EXPECT_FALSE(loop.runUntil([&] { return weakChild.expired(); }, std::chrono::milliseconds(100)));
    clock.advance(0.2);
    EXPECT_TRUE(loop.runUntil([&] { return weakChild.expired() && weakWindow.expired(); }))
        << "the removed controller and window outlive their 5 s";
}

TEST_F(WindowManagerTest, ModalCloseWithoutStoredSessionClosesNothing) {
    const auto parent = shownParent("Main");
    const auto child = make("Probe", FrameType::TitleWindow);
    ASSERT_TRUE(registry->showViewController(child, "Main", ShowType::Modal));
    // Ends the session and clears the stored one, leaving a controller shown as Modal that has no
    // session to close.
    plat::Application::shared().endModalSession();
    child->setModalSession(nullptr);
    // The close still succeeds and unregisters the controller, but window and overlay stay. A true
    // result therefore does not prove that the window has gone.
    ASSERT_TRUE(registry->closeViewController(child));
    EXPECT_TRUE(child->window()->isVisible());
    EXPECT_TRUE(hasOverlay(*parent->window()));
    EXPECT_EQ(registry->getViewController("Probe"), nullptr);
}

TEST_F(WindowManagerTest, ModalWithoutOverlayAndOtherShowTypesOnlyCentre) {
    const auto parent = shownParent("Main");
    const auto modal = make("Probe", FrameType::TitleWindow);
    ASSERT_TRUE(registry->showViewController(modal, "Main", ShowType::ModalWithoutOverlay));
    EXPECT_EQ(plat::Application::shared().modalWindow(), modal->window());
    EXPECT_FALSE(hasOverlay(*parent->window()));
    ASSERT_TRUE(registry->closeViewController(modal));
    EXPECT_FALSE(modal->window()->isVisible());
    EXPECT_EQ(plat::Application::shared().modalWindow(), nullptr);

    const auto other = make("Other", FrameType::TitleWindow);
    // 9 is none of the show types used elsewhere. The call returns true, connects the controller
    // and reports it as shown, but the window is never made visible.
    ASSERT_TRUE(registry->showViewController(other, "Main", static_cast<ShowType>(9)));
    EXPECT_FALSE(other->window()->isVisible());
    EXPECT_EQ(other->connected, 1);
    EXPECT_EQ(observer->statuses("Other"), std::vector<Value>{statusOf(true)});
}

TEST_F(WindowManagerTest, ViewsShowOnlyAsSubviewOfParentMainView) {
    const auto parent = shownParent("Main");
    // With one subview already present, back() can only be the probe's view if that was added
    // last, above the others.
    parent->mainView()->addSubview(std::make_shared<plat::View>());
    const auto view = make("Probe", FrameType::View);
    ASSERT_TRUE(registry->showViewController(view, "Main", ShowType::Child));
    EXPECT_EQ(parent->mainView()->subviews().back(), view->view());
    EXPECT_EQ(view->connected, 1);
    EXPECT_TRUE(view->isViewShowing());
    ASSERT_TRUE(registry->closeViewController(view));
    EXPECT_EQ(view->view()->superview(), nullptr);

    const auto orphan = make("Orphan", FrameType::View);
    // Without a parent the view is attached to nothing and connected stays 0, yet the call returns
    // true and the shown report goes out.
    EXPECT_TRUE(registry->showViewController(orphan, "Nobody", ShowType::Child));
    EXPECT_EQ(orphan->view()->superview(), nullptr);
    EXPECT_EQ(orphan->connected, 0);
    EXPECT_EQ(observer->statuses("Orphan"), std::vector<Value>{statusOf(true)});

    const auto refused = make("Refused", FrameType::View);
    // A view accepts none of these three show types, even with a valid parent, and the refusal
    // sends no report.
    for (const auto showType : {ShowType::Modal, ShowType::Float, ShowType::ModalWithoutOverlay}) {
        EXPECT_FALSE(registry->showViewController(refused, "Main", showType));
    }
    EXPECT_TRUE(observer->statuses("Refused").empty());
}

TEST_F(WindowManagerTest, RefusingControllerChangesNothing) {
    const auto controller = make("Probe", FrameType::TitleWindow);
    controller->allowShow = false;
    EXPECT_FALSE(registry->showViewController(controller, "", ShowType::Child));
    EXPECT_FALSE(controller->window()->isVisible());
    // Modal is what the controller holds before any successful show; the refused Child must not
    // have overwritten it.
    EXPECT_EQ(controller->showType(), ShowType::Modal);

    controller->allowShow = true;
    ASSERT_TRUE(registry->showViewController(controller, "", ShowType::Child));
    controller->allowHide = false;
    EXPECT_FALSE(registry->closeViewController(controller));
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(registry->getViewController("Probe"), controller);
    // Only the successful show was reported: neither the refused show nor the refused close adds
    // an entry.
    EXPECT_EQ(observer->statuses("Probe"), std::vector<Value>{statusOf(true)});
}

TEST_F(WindowManagerTest, KeptControllerStaysRegisteredAfterClose) {
    const auto controller = make("Probe", FrameType::TitleWindow);
    // Closing normally drops both lookup entries; with this off they remain, so the controller can
    // still be found by name.
    controller->setDestroyWhenClose(false);
    registry->showViewController(controller, "", ShowType::Child);
    ASSERT_TRUE(registry->closeViewController(controller));
    EXPECT_EQ(registry->getViewController("Probe"), controller);
    EXPECT_NE(registry->getWindowController("Probe"), nullptr);
}

TEST_F(WindowManagerTest, ChangesAreRelayedAndRememberedOnlyWhenAsked) {
    const auto listener = std::make_shared<HubListener>();
    AppNotifyCenter::shared().addNotifyWithDelegate(listener);

    const auto quiet = make("Quiet", FrameType::TitleWindow);
    // One setFrame that changes origin and size produces two reports, position first and then
    // size.
    quiet->window()->setFrame({10, 20, 300, 250});
    EXPECT_EQ(observer->of("Quiet"),
              (std::vector<Value>{
                  Value(plat::Dictionary{{"position", Value(plat::Dictionary{{"x", 10.0}, {"y", 20.0}})}}),
                  Value(plat::Dictionary{{"size", Value(plat::Dictionary{{"width", 300.0}, {"height", 250.0}})}})}));
    EXPECT_TRUE(listener->keys.empty());

    const auto kept = make("Kept", FrameType::TitleWindow);
    // Only changes named here are passed on to the AppNotifyCenter; the registry's observers hear
    // of the others too.
    kept->setNotifyArrays({"position"});
    kept->window()->setFrameOrigin({40, 50});
    // The origin stays at 40, 50, so only the size changes. The observer gets its second report
    // while the hub still has one key.
    kept->window()->setFrame({40, 50, 320, 260});  // a resize alone is not kept
    EXPECT_EQ(listener->keys, std::vector<std::string>{"Kept"});
    EXPECT_EQ(observer->of("Kept").size(), 2u);

    // A view has no window frame to keep.
    const auto view = make("View", FrameType::View);
    view->setNotifyArrays({"size", "position"});
    // Called directly because a view controller has no window of its own whose move could trigger
    // it; the window passed in belongs to another controller.
    view->windowDidMove(*kept->window());
    EXPECT_EQ(listener->keys.size(), 1u);
    AppNotifyCenter::shared().removeNotifyWithDelegate(listener);
}

TEST_F(WindowManagerTest, FrameSavedByOneRegistryIsRestoredByANewOne) {
    class Remembering : public ProbeController {
    public:
        // Set in the constructor so that the list is in place before the registry hands out the
        // controller and its window.
        Remembering() { setNotifyArrays({"size", "position"}); }
    };
    plat::ClassRegistry<plat::Responder>::shared().registerClass<Remembering>("Remembering");
    const auto first = registry->viewController("Remembering", FrameType::TitleWindow);
    // Changing the frame is enough to write the file; the controller is neither shown nor closed
    // before the check below.
    first->window()->setFrame({123, 77, 420, 330});
    const auto stored = plat::applicationHome() / "WindowFrames.plist";
    EXPECT_TRUE(std::filesystem::exists(stored));

    // A second manager with no controllers of its own, so the frame has to reach it from outside
    // the first manager.
    const auto fresh = WindowManager::create();
    const auto second = fresh->viewController("Remembering", FrameType::TitleWindow);
    EXPECT_EQ(second->window()->frame(), (Rect{123, 77, 420, 330}));

    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("Remembering");
}

TEST_F(WindowManagerTest, ReleasedObserversAreSkippedAndRemovalTakesTheFirst) {
    auto gone = std::make_shared<RecordingObserver>();
    registry->addViewNotifyObserver(gone);
    // Leaves the registry with an observer that no longer exists; the notifications below must
    // pass over it and still reach the rest.
    gone.reset();
    const auto twice = std::make_shared<RecordingObserver>();
    registry->addViewNotifyObserver(twice);
    registry->addViewNotifyObserver(twice);
    registry->ViewNotify("X", statusOf(true));
    EXPECT_EQ(twice->reports.size(), 2u);
    registry->removeViewNotifyObserver(twice);
    registry->ViewNotify("X", statusOf(false));
    // Added twice, it got two reports from the first notification. Removal took out one entry, so
    // the second added one more: 2 + 1 = 3.
    EXPECT_EQ(twice->reports.size(), 3u);
    EXPECT_EQ(observer->reports.size(), 2u);
}

TEST_F(WindowManagerTest, ClosingTheWindowClosesThroughTheRegistry) {
    const auto controller = make("Probe", FrameType::TitleWindow);
    registry->showViewController(controller, "", ShowType::Child);
    // The request travels from the window through its delegate, the controller, to the registry. A
    // non-modal close reports false once, where a modal one does so twice.
    controller->window()->performClose();
    EXPECT_EQ(registry->getViewController("Probe"), nullptr);
    EXPECT_EQ(observer->statuses("Probe"), (std::vector<Value>{statusOf(true), statusOf(false)}));
}

TEST_F(WindowManagerTest, ControllersGoingWithTheRegistryMayStillLeaveItsObservers) {
    // Like a page's forwarder: the controller leaves the registry's
    // observers when it goes, which happens while the registry goes.
    plat::ClassRegistry<plat::Responder>::shared().registerClass<LeavingController>("Leaving");
    const auto leavingObserver = std::make_shared<RecordingObserver>();
    registry->addViewNotifyObserver(leavingObserver);
    {
        // The block ends the test's own hold on the controller, so that its destructor runs inside
        // the reset of the registry below.
        const auto controller = shownLeavingController(*registry, leavingObserver);
        ASSERT_TRUE(controller);
    }
    registry.reset();  // AddressSanitizer reports the use after free this once was
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("Leaving");
}

TEST_F(WindowManagerTest, ReleasingAllLetsGoOfControllersClosedAMomentAgo) {
    // As at the program's end: a controller that leaves the observers when
    // it goes was closed, and everything is let go before its delay is over.
    test::ManualClockScope clock;
    plat::ClassRegistry<plat::Responder>::shared().registerClass<LeavingController>("Leaving");
    const auto leavingObserver = std::make_shared<RecordingObserver>();
    registry->addViewNotifyObserver(leavingObserver);
    std::weak_ptr<LeavingController> closed;
    {
        const auto controller = shownLeavingController(*registry, leavingObserver);
        ASSERT_TRUE(controller);
        // The registered entry goes now, but the controller is held for the removal delay, which
        // cannot run out while the clock stands still.
        ASSERT_TRUE(registry->closeViewController(controller, nullptr));
        closed = controller;
    }
    EXPECT_FALSE(closed.expired()) << "kept for the delay";
    // Must let go of delayed objects at once, without the clock moving, since their destructors
    // still call the registry.
    registry->releaseAll();
    EXPECT_TRUE(closed.expired()) << "it went while the registry was whole";
    // The delayed release, after the registry, finds nothing left to let go:
    // AddressSanitizer reports the use after free it once was.
    registry.reset();
    // Goes 0.1 s past the delay, so the release scheduled by the close is due although its
    // registry no longer exists.
    clock.advance(WindowManager::kRemovedObjectsLifetime + 0.1);
    // There is no condition to wait for, as success means that nothing happens; a few passes give
    // the due work its chance to run.
    for (int pass = 0; pass < 3; ++pass) plat::RunLoop::main().runOnce();
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("Leaving");
}
