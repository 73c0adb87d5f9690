/*
 * Exercises the commands with which a page opens and closes windows, pops up menus, places views
 * and regions, sends messages and reports clicks and states. The fixture registers probe
 * controllers by class name and writes the table that maps a page's names to controller names,
 * then adds the handler and opens the main form. Tests read the reply with now() when it comes at
 * once and with later() when the main loop has to run first, then look at the window registry, the
 * page or a recording host. Registries, chain, menu chooser and resource folder are shared, so
 * TearDown puts them back.
 */
#include "CommandElevenTest.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/reactions/CmdDataStack.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Menu.h"
#include "platform/view/WindowController.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/CommonCmdHandler.h"
#include "shell/commands/MenuCallBack.h"
#include "shell/commands/WebCallBackObject.h"
#include "windows/ContentWindow.h"
#include "windows/NativeControllerClass.h"

#include "../RecordingPageHost.h"
#include "support/FuzzSeeds.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using plat::Rect;
using plat::Value;

namespace {

/// A managed controller that keeps what it was loaded with.
class ProbeController : public CommonViewController {
public:
    // One entry per loadwithParam call, so its size tells how often a controller was loaded.
    std::vector<Value> loads;
    // Starts at 300 by 200, a size no test requests, so a requested size cannot pass by chance.
    void loadView() override { setView(std::make_shared<plat::View>(Rect{0, 0, 300, 200})); }
    void loadwithParam(const Value& params) override { loads.push_back(params); }
};

/// The desktop lyric window's stand-in: a title window that shows itself.
class DesktopProbe : public ProbeController {
public:
    // The handler has to run even without a window: the show command is answered from it, and
    // later() would otherwise wait until its time limit.
    void showWithHandler(std::function<void()> handler) override {
        if (const auto w = window()) w->orderFront();
        if (handler) handler();
    }
};

// Takes the native way of opening a window: the class itself supplies the controller, where other
// names are created from the responder registry.
class DesktopProbeClass : public NativeControllerClass {
public:
    std::shared_ptr<CommonViewController> getController() override {
        auto& registry = WindowManager::shared();
        // Returns the controller already registered, if there is one, so repeated calls give one
        // and the same instance.
        if (auto found = registry.getViewController("DesktopView")) return found;
        // The frame type is fixed here, which is why a request that says "view" still opens a
        // title window.
        return registry.viewController("DesktopView", FrameType::TitleWindow);
    }
};

/// An interface whose initial object is a window controller: no view kind.
class WindowInterface : public plat::InterfaceBuilder {
public:
    std::vector<plat::ObjectRef> build(const plat::ObjectRef&) override {
        // Something is built, but of the wrong kind, so the command answers that the loaded type
        // does not match instead of treating the name as unknown.
        return {std::make_shared<plat::WindowController>()};
    }
};

class CommonCmdWindowsTest : public test::CommandElevenTest {
protected:
    void SetUp() override {
        // Calls MainFormPageTest by name, so a SetUp later added to CommandElevenTest would be
        // passed over.
        MainFormPageTest::SetUp();
        const auto settings = home_.path() / "config.plist";
        // The desktop lyric test reads its window status back from this hub, so the settings must
        // be loaded first.
        AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        // The association table, as the property-list tool of another system writes it.
        const auto written = test::runProcess(
            {"/usr/bin/python3", "-c",
             "import plistlib, sys; plistlib.dump({'desktopLyric': 'DesktopView', 'mini': 'MiniView', "
             "'parentPage': 'Parent', 'player': 'ProbeView', 'pageMv': 'mvBox'}, open(sys.argv[1], 'wb'))",
             (resources_ / "AllViewName.plist").string()});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with the
        // table missing.
        ASSERT_EQ(written.exitCode, 0) << written.output;
        // Switched before the handler is added below, so that the handler finds this table and not
        // the program's own resources.
        plat::setResourceFolder(resources_.path());

        auto& responders = plat::ClassRegistry<plat::Responder>::shared();
        for (const char* name : {"Probe", "Parent", "Child", "ProbeView"})
            responders.registerClass<ProbeController>(name);
        // Needed beside the native class registered below: DesktopProbeClass asks the registry to
        // create "DesktopView", and this is the class it gets.
        responders.registerClass<DesktopProbe>("DesktopView");
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<WindowInterface>("WindowOnly");
        auto& natives = plat::ClassRegistry<NativeControllerClass>::shared();
        // Native classes are found under the table's name with "Controller" added: "desktopLyric"
        // becomes "DesktopView" and then "DesktopViewController".
        natives.registerClass<DesktopProbeClass>("DesktopViewController");
        // The base class as it stands offers no instance, which gives the test a name that is
        // registered but cannot be opened.
        natives.registerClass<NativeControllerClass>("MiniViewController");

        // The handler is in the chain before the main form opens, so the page finds its commands
        // served from the start.
        cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
        openMainForm();
    }
    void TearDown() override {
        // Cleared first, because the choosers set by the menu tests capture local variables that
        // no longer exist by now.
        plat::Menu::setChooser(nullptr);
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        auto& registry = WindowManager::shared();
        // Controllers are closed while their classes are still registered. PageA and PageB appear
        // here but not in the list below, since no class was registered for them.
        for (const char* name : {"Probe", "Parent", "Child", "ProbeView", "DesktopView", "PageA", "PageB"}) {
            // A test opens just a few of these names, so a missing controller is the usual case.
            if (const auto controller = registry.getViewController(name)) registry.closeViewController(controller);
        }
        auto& responders = plat::ClassRegistry<plat::Responder>::shared();
        for (const char* name : {"Probe", "Parent", "Child", "ProbeView", "DesktopView"})
            responders.unregisterClass(name);
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass("WindowOnly");
        plat::ClassRegistry<NativeControllerClass>::shared().unregisterClass("DesktopViewController");
        plat::ClassRegistry<NativeControllerClass>::shared().unregisterClass("MiniViewController");
        // Returns to the folder noted when the fixture was built, before the temporary one is
        // deleted together with the members.
        plat::setResourceFolder(originalResources_);
        MainFormPageTest::TearDown();
        // Stopped after the base has torn down its part, and still before home_, which holds the
        // settings file, is deleted.
        AppNotifyCenter::shared().stop();
    }

    /// The reply, once the main loop delivered it (a show answers from its
    /// finish handler, a menu from a task of the main queue).
    Value later(CommonCmd subCmd, const Value& params) {
        // send() hands back a reply object at once; its fields are filled in when the answer
        // arrives.
        const auto reply = send(subCmd, params);
        // Runs the loop until the answer is there or the scaled ten seconds have passed, so a lost
        // reply fails the test and does not hang it.
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return reply->answered; }, test::scaled(10s)))
            << params << " was never answered";
        // An answer given twice would leave a plausible value behind; the count reveals it.
        EXPECT_EQ(reply->calls, 1) << params;
        return reply->value;
    }
    // Looks a controller up and casts it. The result is null when the name is not registered and
    // also when the controller is of another type.
    template <class T>
    std::shared_ptr<T> registered(std::string_view name) const {
        return std::dynamic_pointer_cast<T>(WindowManager::shared().getViewController(name));
    }

    const Value done{{"status", true}, {"msg", ""}};
    const test::TempDir home_;
    const test::TempDir resources_;
    // Initialized while the fixture is constructed, which is before SetUp switches the folder.
    const std::filesystem::path originalResources_ = plat::resourceFolder();
    test::ManualClockScope clock_;
};

Value failed(const char* msg) { return Value{{"status", false}, {"msg", msg}}; }
// A refused menu carries id -1, as does one closed without a choice. The status tells them apart:
// false here, true there.
Value menuRefused(const char* msg) { return Value{{"status", false}, {"msg", msg}, {"data", Value{{"id", -1}}}}; }

TEST_F(CommonCmdWindowsTest, TheTableServesTheCommandElevenRows) {
    // Every row but the registration, which the page host answers itself,
    // and the cache size, which answers nothing without a type (its own
    // tests show it served).
    for (std::int64_t subCmd = 0; subCmd <= 26; ++subCmd) {
        // The loop also covers numbers outside the served range, 0 for one; those must stay
        // unanswered.
        const auto row = static_cast<CommonCmd>(subCmd);
        if (row == CommonCmd::RegisterCommands || row == CommonCmd::CacheSize) continue;
        const bool served =
            subCmd >= commandNumber(CommonCmd::ShowView) && subCmd <= commandNumber(CommonCmd::SelectFile);
        // Empty parameters are enough, since the point is whether a reply comes at all, be it a
        // refusal. Outside the range any reply is a failure.
        EXPECT_EQ(send(row, Value::mutableDictionary())->answered, served) << "sub-command " << subCmd;
    }
}

TEST_F(CommonCmdWindowsTest, BadParamsAreAnsweredAtOnce) {
    // All rows run in this order within one fixture, so a row may meet what an earlier one left.
    // They also fix which fault is named: a negative x is refused in the words used for a missing
    // one, and a close without a name is told about the name, not about its odd type.
    const struct {
        CommonCmd subCmd;
        Value params;
        Value reply;
    } cases[] = {
        {CommonCmd::ShowView, Value{{"window", "view"}, {"type", "child"}},
         failed("必须指定一个唯一的option.name参数")},
        {CommonCmd::ShowView, Value{{"name", "Probe"}, {"type", "child"}}, failed("")},
        {CommonCmd::ShowView, Value{{"name", "Probe"}, {"window", "view"}, {"type", "popover"}},
         failed("客户端没有type参数指定的类型")},
        {CommonCmd::ShowView, Value{{"name", "Probe"}, {"window", "view"}}, failed("客户端没有type参数指定的类型")},
        {CommonCmd::ShowView, Value{{"name", "Unknown"}, {"window", "view"}, {"type", "child"}}, failed("")},
        {CommonCmd::ShowView, Value{{"name", "WindowOnly"}, {"window", "titleWindow"}, {"type", "child"}},
         failed("类型加载不匹配")},
        {CommonCmd::ShowView, Value{{"name", "Probe"}, {"window", "view"}, {"type", "modal"}},
         failed("窗口正在显示或隐藏中")},
        // A close reads no show keys.
        {CommonCmd::ShowView, Value{{"operate", "close"}, {"window", "view"}, {"type", "x"}}, failed("name参数不正确")},
        {CommonCmd::ShowView, Value{{"operate", "close"}, {"name", "Nowhere"}, {"type", "x"}},
         failed("找不到指定的窗口")},
        {CommonCmd::SendMessageToWeb, Value{{"data", "x"}}, failed("target参数不存在")},
        {CommonCmd::SendMessageToWeb, Value{{"target", "Nowhere"}}, failed("目标不存在")},
        {CommonCmd::PopupMenu, Value{{"y", 1}, {"menus", plat::Array{Value{{"id", 1}}}}}, menuRefused("x参数不正确")},
        {CommonCmd::PopupMenu, Value{{"x", -1}, {"y", 1}, {"menus", plat::Array{Value{{"id", 1}}}}},
         menuRefused("x参数不正确")},
        {CommonCmd::PopupMenu, Value{{"x", 1}, {"menus", plat::Array{Value{{"id", 1}}}}}, menuRefused("y参数不正确")},
        {CommonCmd::PopupMenu, Value{{"x", 1}, {"y", -4}, {"menus", plat::Array{Value{{"id", 1}}}}},
         menuRefused("y参数不正确")},
        {CommonCmd::PopupMenu, Value{{"x", 1}, {"y", 1}}, menuRefused("menus没有数据")},
        {CommonCmd::PopupMenu, Value{{"x", 1}, {"y", 1}, {"menus", plat::Array{}}}, menuRefused("menus没有数据")},
        // Entries that are no dictionaries make no item.
        {CommonCmd::PopupMenu, Value{{"x", 1}, {"y", 1}, {"menus", plat::Array{Value(1)}}},
         menuRefused("menus没有数据")},
        {CommonCmd::PopupMenu, Value{{"x", 1}, {"y", 1}, {"menus", plat::Array{Value("a"), Value(plat::Array{})}}},
         menuRefused("menus没有数据")},
        {CommonCmd::SetViewRect, Value{{"reset", true}}, failed("data数据不存在")},
        {CommonCmd::WebViewClick, Value{{"blockId", 99999}, {"id", 1}}, failed("")},
        {CommonCmd::WebViewClick, Value{{"id", 1}}, failed("")},
        {CommonCmd::WebViewStatus, Value{{"data", "back"}}, failed("数据格式不对")},
    };
    // The sub-command number and the parameters are printed because the rows have no names of
    // their own.
    for (const auto& c : cases)
        EXPECT_EQ(now(c.subCmd, c.params), c.reply) << commandNumber(c.subCmd) << " " << c.params;
    // The frame type comes from the "view" in the modal row, which was refused only after its
    // controller had been created.
    EXPECT_EQ(WindowManager::shared().getViewController("Probe")->frameType(), FrameType::View)
        << "the refused modal view stays registered";
}

TEST_F(CommonCmdWindowsTest, AContentWindowIsShownOnceAtItsSizeAndReloadedWhileVisible) {
    const Value params{{"name", "Probe"},
                       {"window", "contentWindow"},
                       {"type", "child"},
                       {"options", Value{{"width", 420},
                                         {"height", 310},
                                         {"topMost", true},
                                         {"keyWind", false},
                                         {"standButton", plat::Array{"Close", "MINI", "bigger"}}}}};
    // A first show is answered from the finish handler, so this needs later(); the repeated show
    // further down is refused at once and uses now().
    EXPECT_EQ(later(CommonCmd::ShowView, params), done);
    const auto probe = registered<ProbeController>("Probe");
    ASSERT_TRUE(probe);
    // The cast checks that "contentWindow" produced this very window class, not just some window.
    const auto window = std::dynamic_pointer_cast<ContentWindow>(probe->window());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frame().size, (plat::Size{420, 310}));
    // The effect of "topMost": true.
    EXPECT_EQ(window->level(), plat::kFloatingWindowLevel);
    // Three button words in mixed case end in a mask with just two bits set, 2 and 4.
    EXPECT_EQ(window->showStandButtonsType(), 6u);
    EXPECT_EQ(window->minSize(), plat::Size{}) << "a window without a page stays resizable";
    ASSERT_EQ(probe->loads.size(), 1u);
    // The page writes "keyWind" and the controller receives "keyWindow". Size, level and buttons
    // are dealt with by the command and not passed on, and without a url there is no address.
    EXPECT_EQ(probe->loads[0], Value({{"keyWindow", false}}));

    // The window as drawn: a picture of its size.
    const test::TempDir pictures;
    // Drawn at scale 1, so one pixel stands for one unit and the picture can be compared with the
    // content rectangle directly.
    ASSERT_TRUE(window->render(1).writePng(pictures / "content-window.png"));
    // Read back from the file, so that the written PNG is checked as well as the drawing.
    const auto drawn = plat::Image::fromFile(pictures / "content-window.png");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), static_cast<int>(window->contentRect().width()));
    EXPECT_EQ(drawn->pixelHeight(), static_cast<int>(window->contentRect().height()));
    EXPECT_EQ(window->contentRect().width(), 420);

    // The reply is a refusal, yet the controller has been loaded with the new parameters by then,
    // as the count below shows.
    EXPECT_EQ(now(CommonCmd::ShowView, params), failed("窗口正在显示或隐藏中"));
    EXPECT_EQ(probe->loads.size(), 2u) << "a visible window is loaded again";

    EXPECT_EQ(now(CommonCmd::ShowView, Value{{"operate", "close"}, {"name", "Probe"}}), done);
    // The local pointer keeps the window alive, so it can still be asked after the registry has
    // let go of its controller.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(WindowManager::shared().getViewController("Probe"), nullptr);
}

TEST_F(CommonCmdWindowsTest, APageWindowIsFixedInSizeUnlessItMayGoFullScreen) {
    // The two rows differ in their buttons alone: without "FullScreen" the size is locked, with it
    // the window must be free to grow.
    const struct {
        const char* name;
        plat::Array buttons;
        bool fixed;
    } cases[] = {{"PageA", {"close"}, true}, {"PageB", {"close", "FullScreen"}, false}};
    for (const auto& c : cases) {
        const Value params{
            {"name", c.name},
            {"window", "contentWindow"},
            {"type", "child"},
            {"options",
             Value{
                 {"width", 500}, {"height", 400}, {"url", "https://y.plimo.com/a.html"}, {"standButton", c.buttons}}}};
        EXPECT_EQ(later(CommonCmd::ShowView, params), done) << c.name;
        // No class is registered for these names. The url in the options is what makes the command
        // create a page controller.
        const auto page = registered<WebViewController>(c.name);
        ASSERT_TRUE(page) << c.name << " is no page controller";
        const auto window = page->window();
        EXPECT_EQ(window->frame().size, (plat::Size{500, 400})) << c.name;
        // A size is locked when both limits equal it. For PageB the combined condition has to be
        // false, so one differing limit is enough.
        EXPECT_EQ(window->minSize() == (plat::Size{500, 400}) && window->maxSize() == (plat::Size{500, 400}), c.fixed)
            << c.name;
    }
}

TEST_F(CommonCmdWindowsTest, ANormalLevelFollowsTheAssociatedParentsLevel) {
    // The parent is opened first and floats, so that there is a raised level for the child to take
    // over.
    EXPECT_EQ(later(CommonCmd::ShowView, Value{{"name", "Parent"},
                                               {"window", "contentWindow"},
                                               {"type", "child"},
                                               {"options", Value{{"topMost", true}}}}),
              done);
    // Asks for no top-most window, names its parent as a page would, and gives one unusable
    // dimension next to a usable one.
    EXPECT_EQ(
        later(CommonCmd::ShowView,
              Value{{"name", "Child"},
                    {"window", "titleWindow"},
                    {"type", "child"},
                    {"options", Value{{"topMost", false}, {"parent", "parentPage"}, {"width", -5}, {"height", 90}}}}),
        done);
    const auto child = registered<ProbeController>("Child");
    ASSERT_TRUE(child);
    // Although "topMost" is false, the level is the floating one that Parent has.
    EXPECT_EQ(child->window()->level(), plat::kFloatingWindowLevel);
    EXPECT_EQ(child->parentWindowName(), "Parent") << "the page's parent name goes through the table";
    // Width and height count as a pair: -5 spoils the width, and the valid 90 is then not applied
    // either.
    EXPECT_NE(child->window()->frame().size.height, 90) << "a negative width counts as no size";
}

TEST_F(CommonCmdWindowsTest, AViewIsSizedAndShownInItsParent) {
    EXPECT_EQ(
        later(CommonCmd::ShowView, Value{{"name", "ProbeView"},
                                         {"window", "view"},
                                         {"type", "child"},
                                         {"options", Value{{"parent", "MainForm"}, {"width", 200}, {"height", 120}}}}),
        done);
    // The probe's own view measures 300 by 200, so 200 by 120 can only come from the options.
    const auto view = registered<ProbeController>("ProbeView")->view();
    EXPECT_EQ(view->frame().size, (plat::Size{200, 120}));
    // A "view" gets no window of its own; it is placed inside the main view of the parent named in
    // the options.
    EXPECT_EQ(view->superview(), mainForm->mainView());
}

TEST_F(CommonCmdWindowsTest, TheDesktopLyricWindowOpensThroughItsNativeClass) {
    // A function rather than a value, because the stored status is read again after the open and
    // after the close.
    const auto desktop = [] { return AppNotifyCenter::shared().dataForSection("DesktopView", "status"); };
    // The type "bogus" would be refused for an ordinary name. That it passes shows that the native
    // way is taken before the type is checked.
    EXPECT_EQ(later(CommonCmd::ShowView, Value{{"name", "desktopLyric"},
                                               {"window", "view"},
                                               {"type", "bogus"},
                                               {"options", Value{{"url", "https://y.plimo.com/lyric.html"}}}}),
              done);
    // The controller is registered under the table's name, not under the one the page used.
    const auto probe = registered<DesktopProbe>("DesktopView");
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->window()->isVisible());
    // The page's "url" reaches the controller as "address", and nothing else is passed along.
    EXPECT_EQ(probe->loads, std::vector<Value>{Value({{"address", "https://y.plimo.com/lyric.html"}})});
    EXPECT_EQ(desktop(), Value(true));

    // A close goes through the table too, so the page can use the same name for both operations,
    // and the stored status follows.
    EXPECT_EQ(now(CommonCmd::ShowView, Value{{"operate", "close"}, {"name", "desktopLyric"}}), done);
    EXPECT_EQ(desktop(), Value(false));
    // A registered class that offers no instance.
    EXPECT_EQ(now(CommonCmd::ShowView, Value{{"name", "mini"}, {"window", "view"}, {"type", "child"}}), failed(""));
}

TEST_F(CommonCmdWindowsTest, AMessageGoesStraightToTheTargetPage) {
    EXPECT_EQ(now(CommonCmd::SendMessageToWeb, Value{{"target", "MainForm"}, {"data", "hello"}}), done);
    EXPECT_EQ(now(CommonCmd::SendMessageToWeb, Value{{"target", "MainForm"}, {"data", 7}}), done);
    EXPECT_EQ(now(CommonCmd::SendMessageToWeb, Value{{"target", "MainForm"}, {"data", Value{{"a", 1}}}}), done);
    // Each message arrives wrapped as command 21, sub-command 2. Text and numbers are carried
    // over, while a dictionary is left out, although the sender is still told that all went well.
    const std::vector<Value> expected{Value{{"cmd", 21}, {"subCmd", 2}, {"data", "hello"}},
                                      Value{{"cmd", 21}, {"subCmd", 2}, {"data", 7}},
                                      Value{{"cmd", 21}, {"subCmd", 2}}};
    EXPECT_EQ(sentToPage(), expected);
}

TEST_F(CommonCmdWindowsTest, WithoutATableTargetsAreTakenAsTheyAre) {
    // The handler from SetUp has already been set up with the table, so it is removed and a new
    // one added once the folder is empty.
    auto& manager = CmdChainManager::shared();
    while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
    const test::TempDir empty;
    plat::setResourceFolder(empty.path());
    cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
    // "MainForm" is a registered name in its own right and needs no table to be found.
    EXPECT_EQ(now(CommonCmd::SendMessageToWeb, Value{{"target", "MainForm"}, {"data", "x"}}), done);
    EXPECT_EQ(sentToPage().size(), 1u);
    EXPECT_EQ(now(CommonCmd::ShowView, Value{{"name", "desktopLyric"}, {"window", "view"}, {"type", "child"}}),
              failed(""))
        << "without a table every name goes the managed path";
}

TEST_F(CommonCmdWindowsTest, APopUpMenuAnswersTheChosenLeafItem) {
    // The three kinds of entry: a plain item, an id of 0 that becomes a separator, and an item
    // with a submenu.
    const Value menus = plat::Array{
        Value{{"id", 7}, {"text", "<b>Play</b>"}},
        Value{{"id", 0}},
        Value{{"id", 3}, {"text", "More"}, {"menus", plat::Array{Value{{"id", 31}, {"text", "Inner"}}}}},
    };
    using Choose = std::function<std::shared_ptr<plat::MenuItem>(plat::Menu&)>;
    // The first two choices are leaves and answer their own id, 7 and 31. An item that merely
    // opens a submenu and no choice at all both answer -1.
    const struct {
        const char* what;
        Choose choose;
        std::int64_t id;
    } cases[] = {
        {"an item", [](plat::Menu& m) { return m.items()[0]; }, 7},
        {"a submenu's item", [](plat::Menu& m) { return m.items()[2]->submenu()->items()[0]; }, 31},
        {"an item with sub-items", [](plat::Menu& m) { return m.items()[2]; }, -1},
        {"nothing", [](plat::Menu&) { return nullptr; }, -1},
    };
    for (const auto& c : cases) {
        // Filled inside the chooser and checked after it, since GoogleTest's ASSERT macros cannot
        // be used in a function that returns a value.
        std::shared_ptr<const plat::PageDouble::Reply> during;
        plat::Point shownAt;
        // Plays the user: it is called while the menu is up and returns the item picked. It
        // captures this round's variables and is replaced in the next round.
        plat::Menu::setChooser([&](plat::Menu& menu) {
            // The text is taken literally, markup included.
            EXPECT_EQ(menu.items()[0]->title(), "<b>Play</b>");
            EXPECT_TRUE(menu.items()[1]->isSeparator());
            // Without an action of its own, the item has no id to answer, hence the -1 in the
            // table above.
            EXPECT_TRUE(menu.items()[2]->action().empty());
            shownAt = menu.lastPopUpLocation();
            // A second command sent while the first menu is still open. It must be refused without
            // disturbing the first.
            during = send(CommonCmd::PopupMenu, Value{{"x", 1}, {"y", 1}, {"menus", menus}});
            return c.choose(menu);
        });
        // Uses send() and not later(), because the test must see that there is no reply before the
        // main loop runs.
        const auto reply = send(CommonCmd::PopupMenu, Value{{"x", 30}, {"y", 40}, {"menus", menus}});
        EXPECT_FALSE(reply->answered) << "the menu pops up after the command returned";
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return reply->answered; }, test::scaled(10s))) << c.what;
        EXPECT_EQ(reply->calls, 1) << c.what;
        // The status is true even when nothing was chosen, for closing a menu is no error.
        EXPECT_EQ(reply->value, Value({{"status", true}, {"msg", ""}, {"data", Value{{"id", c.id}}}})) << c.what;
        ASSERT_TRUE(during) << c.what;
        EXPECT_EQ(during->value, menuRefused("同一时刻不能弹出个菜单")) << c.what;
        const auto host = mainForm->hostView();
        // The page's point is first converted by the form and then taken out of the host view's
        // coordinates.
        EXPECT_EQ(shownAt, host->convertPointToView(mainForm->changePoint({30, 40}), nullptr)) << c.what;
    }
}

TEST_F(CommonCmdWindowsTest, OnePopUpMenuAtATimeFromTheCommandOn) {
    const Value params{{"x", 1}, {"y", 1}, {"menus", plat::Array{Value{{"id", 7}, {"text", "Play"}}}}};
    int shown = 0;
    // Counts the menus that really come up; a refused one must not reach this point.
    plat::Menu::setChooser([&](plat::Menu& menu) {
        ++shown;
        return menu.items()[0];
    });
    const Value chosen{{"status", true}, {"msg", ""}, {"data", Value{{"id", 7}}}};
    // Has queued its menu but not shown it, and already blocks the next command.
    const auto first = send(CommonCmd::PopupMenu, params);
    EXPECT_FALSE(first->answered);
    // Back to back, before the first menu's task ran.
    EXPECT_EQ(now(CommonCmd::PopupMenu, params), menuRefused("同一时刻不能弹出个菜单"));
    // The queued menu runs now. Its answer also lifts the block, so the same parameters succeed
    // below.
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return first->answered; }, test::scaled(10s)));
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(first->value, chosen);
    EXPECT_EQ(shown, 1) << "the refused menu never shows";
    // Once answered, the next menu is taken.
    EXPECT_EQ(later(CommonCmd::PopupMenu, params), chosen);
    EXPECT_EQ(shown, 2);
}

TEST_F(CommonCmdWindowsTest, ViewsAndPageRegionsArePlacedFromThePage) {
    // Asks the page anew on each call and treats an absent map as an empty one, so contains() and
    // at() can be used directly.
    const auto areas = [&] {
        return mainForm->webView()->getVirtualChildren().value_or(std::map<std::string, Rect>{});
    };
    // An open page popup is entered as a region as large as the host view.
    EXPECT_EQ(now(CommonCmd::SetViewRect, Value{{"popup", true}}), done);
    EXPECT_EQ(areas().at("popuping_forclient"), mainForm->hostView()->bounds());
    // popup false reads nothing else.
    EXPECT_EQ(now(CommonCmd::SetViewRect,
                  Value{{"popup", false},
                        {"data", plat::Array{Value{{"name", "transparent.x"}, {"width", 1}, {"height", 1}}}}}),
              done);
    // The entry stays in the map with an empty rectangle; closing the popup does not remove it.
    // Region names have lost their "transparent." prefix here, so the ignored one would be "x".
    EXPECT_EQ(areas().at("popuping_forclient"), Rect{});
    EXPECT_FALSE(areas().contains("x"));

    // "player" leads to ProbeView through the table, and an entry can only move a controller that
    // is already registered.
    ASSERT_TRUE(WindowManager::shared().viewController("ProbeView", FrameType::View));
    // Three of the five can be placed. The second has no name and the last no height; both are
    // skipped while the rest still take effect, so the status stays true.
    const plat::Array items{
        Value{{"name", "transparent.list"}, {"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}},
        Value{{"x", 1}, {"width", 1}, {"height", 1}},
        Value{{"name", "transparent.mvplayer"}, {"x", 5}, {"y", 6}, {"width", 70}, {"height", 80}},
        Value{{"name", "player"}, {"x", 2}, {"y", 3}, {"width", 50}, {"height", 60}},
        Value{{"name", "transparent.late"}, {"x", 1}, {"width", 1}},
    };
    // The last skipped item names the fault.
    EXPECT_EQ(now(CommonCmd::SetViewRect, Value{{"data", items}}),
              Value({{"status", true}, {"msg", "坐标参数不正确"}}));
    const auto placed = areas();
    EXPECT_FALSE(placed.contains("popuping_forclient")) << "the regions were cleared first";
    // An ordinary region is passed on just as the page gave it.
    EXPECT_EQ(placed.at("list"), (Rect{10, 20, 30, 40}));
    // The video's region is turned over: its lower edge, 6 + 80 = 86, goes through changePoint and
    // becomes the origin.
    EXPECT_EQ(placed.at("mvplayer"), (Rect{mainForm->changePoint({5, 86}), {70, 80}}));
    // A name without the prefix moves a native view, here with the page's numbers unchanged.
    EXPECT_EQ(registered<ProbeController>("ProbeView")->view()->frame(), (Rect{2, 3, 50, 60}));

    // Missing x and y are accepted, unlike the missing height above. Leaving "reset" out clears
    // the regions, so keeping them has to be asked for.
    EXPECT_EQ(now(CommonCmd::SetViewRect,
                  Value{{"reset", false},
                        {"data", plat::Array{Value{{"name", "transparent.more"}, {"width", 2}, {"height", 2}}}}}),
              done);
    EXPECT_TRUE(areas().contains("list")) << "reset false keeps the earlier regions";
}

TEST_F(CommonCmdWindowsTest, ALegacyPageCountsItsRegionsFromTheTop) {
    // The kind of web view is settled when the form is created, so the form from SetUp is closed
    // and another opened under the emulated version.
    WindowManager::shared().closeViewController(mainForm);
    WebViewController::emulateToolkitVersion(1500);
    openMainForm();
    // Lifted right after the form has been created; the form stays legacy, and pages opened later
    // are not affected.
    WebViewController::emulateToolkitVersion(std::nullopt);
    ASSERT_EQ(mainForm->webView()->kind(), plat::WebView::Kind::Legacy);
    EXPECT_EQ(
        now(CommonCmd::SetViewRect,
            Value{{"data", plat::Array{Value{
                               {"name", "transparent.list"}, {"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}}}}}),
        done);
    // An ordinary region is turned over on this kind of page: 20 + 40 = 60 is its lower edge,
    // converted by changePoint.
    EXPECT_EQ(mainForm->webView()->getVirtualChildren().value_or(std::map<std::string, Rect>{}).at("list"),
              (Rect{mainForm->changePoint({10, 60}), {30, 40}}));
}

TEST_F(CommonCmdWindowsTest, AClickRunsItsHolderOnce) {
    // Fetches the stack from the shared store by its key, so the holder is added to the same stack
    // the command searches.
    const auto stack =
        std::dynamic_pointer_cast<WebCallBackStack>(CmdDataStack::shared().getStackObject(WebCallBackStack::kKey));
    ASSERT_TRUE(stack);
    std::vector<std::int64_t> clicks;
    const auto holder = std::make_shared<WebCallBackObject>();
    // Captures `clicks` by reference; the holder is removed by the click itself, as the count at
    // the end confirms.
    holder->setCallbackBlock([&](std::int64_t id) { clicks.push_back(id); });
    // Asks for a fresh id, so the holder cannot land on one already in use.
    const std::int64_t blockId = WebCallBackStack::nextBlockId();
    stack->setObject(blockId, holder);

    // A click without an id is refused but does not use up the holder, so the next command still
    // finds it.
    EXPECT_EQ(now(CommonCmd::WebViewClick, Value{{"blockId", blockId}}), failed("没有点击id"));
    EXPECT_EQ(now(CommonCmd::WebViewClick, Value{{"blockId", blockId}, {"id", 4}}), done);
    // The first click took the holder away, so this one is answered like a block that never
    // existed.
    EXPECT_EQ(now(CommonCmd::WebViewClick, Value{{"blockId", blockId}, {"id", 5}}), failed(""));
    EXPECT_EQ(clicks, std::vector<std::int64_t>{4});
    EXPECT_EQ(stack->count(), 0u);
}

TEST_F(CommonCmdWindowsTest, ViewStatesReachThePage) {
    // Each entry sets one direction, and the two are given opposite states so that a mix-up would
    // show.
    EXPECT_EQ(now(CommonCmd::WebViewStatus, Value{{"data", plat::Array{Value{{"type", "back"}, {"state", true}},
                                                                       Value{{"type", "forward"}, {"state", false}}}}}),
              done);
    EXPECT_TRUE(mainForm->webView()->canContentGoback());
    EXPECT_FALSE(mainForm->webView()->canContentGoForward());
}

TEST_F(CommonCmdWindowsTest, TheHostThatSentTheCommandTakesItsRegionsAndStates) {
    // Any host will do: the handler knows the page host by its interface only.
    const auto host = std::make_shared<test::RecordingPageHost>();
    // Calls the chain directly with command 11 and names this host as the sender, in place of the
    // main form. The reply is the return value, so the callback has nothing to do.
    const auto command = [&](std::int64_t subCmd, const Value& params) {
        return CmdChainManager::shared().progressCmd(
            11, subCmd, params, [](const Value&) {}, *host);
    };
    using Placed = std::vector<std::pair<std::string, Rect>>;

    EXPECT_EQ(command(6, Value{{"popup", true}}), done);
    // The host is given the name with its prefix, and a rectangle that shows its size: 200 by 100.
    EXPECT_EQ(host->rects, (Placed{{"transparent.popuping_forclient", Rect{0, 0, 200, 100}}}));

    const plat::Array items{Value{{"name", "transparent.list"}, {"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}},
                            Value{{"name", "pageMv"}, {"x", 5}, {"y", 6}, {"width", 70}, {"height", 80}}};
    struct Case {
        const char* what;
        bool legacy;
        // Turned over within the host's height of 100: the video gives 100 - (6 + 80) = 14 in both
        // cases, the list 100 - (20 + 40) = 40 on the legacy page and stays at 20 on the newer
        // one.
        Placed placed;
    };
    // The video's region counts from the top on every page, the others on a legacy page only.
    for (const auto& c : {Case{"newer", false, {{"transparent.list", {10, 20, 30, 40}}, {"mvBox", {5, 14, 70, 80}}}},
                          Case{"legacy", true, {{"transparent.list", {10, 40, 30, 40}}, {"mvBox", {5, 14, 70, 80}}}}}) {
        SCOPED_TRACE(c.what);
        host->legacy = c.legacy;
        // One host serves both cases, so the number of clears is compared with the count before
        // the command.
        const int clears = host->clears;
        EXPECT_EQ(command(6, Value{{"data", items}}), done);
        EXPECT_EQ(host->clears, clears + 1);
        // The full list is compared, so neither the popup region nor the previous case's
        // rectangles may remain.
        EXPECT_EQ(host->rects, c.placed);
    }

    const Value states{plat::Array{Value{{"type", "back"}, {"state", true}}}};
    EXPECT_EQ(command(16, Value{{"data", states}}), done);
    // The host receives the array in one piece, not entry by entry.
    EXPECT_EQ(host->states, std::vector<Value>{states});
}

TEST_F(CommonCmdWindowsTest, FuzzSeedsAreAnsweredAsThePageExpects) {
    struct Seed {
        std::string json;
        Value reply;
    };
    // Sent in the map's order, which is by name: the close comes before the show and finds no
    // window. The inputs are deliberately loose: "y" is the text "4", lists contain stray numbers,
    // and a state is the text "true". With no chooser set, the menu answers -1.
    const std::map<std::string, Seed> seeds{
        {"window-show",
         {R"({"cmd":11,"subCmd":1,"params":{"name":"Probe","window":"titleWindow","type":"child","options":)"
          R"({"width":320,"height":200,"topMost":1,"parent":"parentPage","url":"https://y.plimo.com/p.html",)"
          R"("standButton":["close","Mini","x"],"keyWind":true}}})",
          done}},
        {"window-close",
         {R"({"cmd":11,"subCmd":1,"params":{"operate":"close","name":"desktopLyric"}})", failed("找不到指定的窗口")}},
        {"window-message", {R"({"cmd":11,"subCmd":4,"params":{"target":"MainForm","data":"hi"}})", done}},
        {"window-menu",
         {R"({"cmd":11,"subCmd":5,"params":{"x":3,"y":"4","menus":[{"id":1,"text":"a"},{"id":0},)"
          R"({"id":2,"text":"b","menus":[{"id":21,"text":"c","state":1}]}]}})",
          Value{{"status", true}, {"msg", ""}, {"data", Value{{"id", -1}}}}}},
        {"window-regions",
         {R"({"cmd":11,"subCmd":6,"params":{"reset":false,"data":[{"name":"transparent.mvlist","x":1,"y":2,)"
          R"("width":3,"height":4},{"name":"content","width":5},7]}})",
          Value{{"status", true}, {"msg", "坐标参数不正确"}}}},
        {"window-click", {R"({"cmd":11,"subCmd":15,"params":{"blockId":1,"id":2}})", failed("")}},
        {"window-states", {R"({"cmd":11,"subCmd":16,"params":{"data":[{"type":"back","state":"true"},1]}})", done}},
    };
    std::map<std::string, std::string> files;
    for (const auto& [name, seed] : seeds) {
        files.emplace(name, seed.json);
        // Posts the raw text through the page's own channel, so reading the JSON and finding the
        // handler are covered too.
        const auto posted = page().postMessage("Supercall", seed.json);
        ASSERT_TRUE(posted) << name;
        // Some of these are answered at once and others from the main loop; waiting suits both.
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return posted->answered; }, test::scaled(10s))) << name;
        EXPECT_EQ(posted->calls, 1) << name;
        EXPECT_EQ(posted->value, seed.reply) << name;
    }
    // The same texts are held against the seeds committed for the fuzz target, so a change to one
    // here needs the matching change there.
    test::expectCommittedFuzzSeeds("PageCommandFuzz", files);
}

}  // namespace
