// The status items in a desktop tray: the test serves the tray's watcher on
// a private session bus and, as the tray's host, reads the items, opens
// their menus and clicks them.
#include "DesktopFixture.h"
#include "PrivateSessionBus.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/WaitCounter.h"

#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/StatusNotifierItems.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/view/Menu.h"
#include "platform/view/StatusBar.h"

#include <array>
#include <map>
#include <thread>
#include <tuple>

namespace {

using desktoptest::backend;
using desktoptest::runUntil;

// The item answers on two interfaces, this one at StatusNotifierItem::kObjectPath and the menu's
// at /MenuBar; callItem() and callMenu() pair each with its path.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

/// The icon: the left half `left`, the right half blue at half opacity;
/// records the clicks it gets.
class IconView : public plat::View {
public:
    using View::View;
    // Tests change this to change the icon's pixels, and then call setNeedsDisplay() to have it
    // drawn. The default is opaque red.
    plat::Color left{1, 0, 0, 1};
    std::vector<std::string> clicks;

    bool acceptsFirstMouse(const plat::Event&) const override { return true; }
    void mouseDown(const plat::Event& e) override { record("down", e); }
    void mouseUp(const plat::Event& e) override { record("up", e); }
    void rightMouseDown(const plat::Event& e) override { record("right down", e); }
    void rightMouseUp(const plat::Event& e) override { record("right up", e); }
    void draw(plat::GraphicsContext& context, const plat::Rect&) override {
        const plat::Rect b = bounds();
        context.setFillColor(left);
        context.fillRect({b.minX(), b.minY(), b.width() / 2, b.height()});
        context.setFillColor({0, 0, 1, 0.5});
        context.fillRect({b.midX(), b.minY(), b.width() / 2, b.height()});
    }

private:
    // Turns the window's coordinates into the view's own and cuts them to whole numbers. With the
    // icon at 4,3, a press at 12,11 in the window is kept as "down 8,8".
    void record(const std::string& what, const plat::Event& e) {
        const plat::Point at = convertPointFromView(e.locationInWindow, nullptr);
        clicks.push_back(what + " " + std::to_string(static_cast<int>(at.x)) + "," +
                         std::to_string(static_cast<int>(at.y)));
    }
};

// One size of the icon as it travels over the bus: four bytes a pixel, alpha first, rows from the
// top without padding between them.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    /// A, R, G, B of the pixel at (x, y) from the top left.
    std::array<int, 4> at(int x, int y) const {
        // At width 22 the pixel (3, 11) starts at byte (11 * 22 + 3) * 4 = 980. Nothing checks the
        // range, so a test checks the size of `bytes` before it trusts a pixel.
        const auto* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Takes over the caller's reference to `value` and releases it. A null value, as from a failed
// read, gives an empty list.
std::vector<Pixmap> pixmaps(GVariant* value) {
    std::vector<Pixmap> out;
    if (!value) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    // Each round hands out a new reference to the byte array, released at the end of the round;
    // g_variant_iter_next does not do that by itself.
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        // Copies the bytes, since `data` points into the array that is released next.
        out.push_back({width, height, {data, data + size}});
        g_variant_unref(bytes);
    }
    g_variant_unref(value);
    return out;
}

std::string text(GVariant* value) {
    if (!value) return "<none>";
    std::string out;
    // Strings are taken bare because printing would put quotes around them: Active rather than
    // 'Active'. Other types are printed without type names, so a false boolean reads "false" and a
    // tuple "(1, 'x')".
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        out = g_variant_get_string(value, nullptr);
    } else {
        gchar* printed = g_variant_print(value, false);
        out = printed;
        g_free(printed);
    }
    g_variant_unref(value);
    return out;
}

/// One item of a menu layout, its properties printed.
using MenuNode = test::FakeStatusNotifierWatcher::MenuItem;

// Publishes a status item on a private session bus and plays the tray's side of the talk. What the
// item causes in the program ends up in performed_ and in the icon's clicks, where the tests look
// for it.
class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.started());
        backend();
        // Sixteen points high in a view of 22, the icon has 3 points free above and below. Its
        // centre in the view is 12,11, which the click test sees as 8,8 in the icon.
        icon_ = std::make_shared<IconView>(plat::Rect{4, 3, 16, 16});
        view_ = std::make_shared<plat::View>(plat::Rect{0, 0, 100, 22});
        view_->addSubview(icon_);
        target_ = std::make_shared<plat::Responder>();
        // Each action only notes its own name, so performed_ is the list of menu commands carried
        // out, in order.
        for (const char* action : {"playClick:", "preClick:", "loveClick:", "exitClick:"}) {
            target_->answerAction(action, [this, action](const plat::Object*) { performed_.push_back(action); });
        }
    }

    void TearDown() override {
        // The status bar outlives the test, and the item's closures capture this fixture, so the
        // item has to go before the fixture does. It is null in a test that never got to show().
        if (item_) plat::StatusBar::systemStatusBar().removeStatusItem(*item_);
        plat::RunLoop::main().runOnce(plat::RunLoopMode::Default);
    }

    /// A status item with the view, its icon, a menu and a label, published.
    void show() {
        item_ = plat::StatusBar::systemStatusBar().statusItem(plat::StatusItem::kVariableLength);
        item_->setView(view_);
        item_->setIconView(icon_);
        item_->setLabel("first line");
        item_->setToolTip({"Song - Singer", "first line"});
        item_->setMenuProvider([this] { return menu(); });
        item_->setSecondaryAction([this] { performed_.push_back("secondary"); });
        // The bus name exists only once the item is published. The helpers below send their calls
        // to service_, so a test calls show() before any of them.
        ASSERT_TRUE(runUntil([&] { return backend().tray().published(*item_) != nullptr; }));
        service_ = backend().tray().published(*item_)->busName();
    }

    // Builds a new menu from playing_ and full_ at each call and counts the call in built_. With
    // full_ set there are five entries, the separator included; without it four.
    std::shared_ptr<plat::Menu> menu() {
        ++built_;
        auto menu = std::make_shared<plat::Menu>("root");
        // Without this the menu could decide for itself which items are enabled and undo the
        // disabled one below.
        menu->setAutoenablesItems(false);
        const auto add = [&](const std::string& title, const char* action, bool enabled = true) {
            auto item = std::make_shared<plat::MenuItem>(title);
            item->setAction(action);
            item->setTarget(target_);
            item->setEnabled(enabled);
            menu->addItem(item);
            return item;
        };
        add(playing_ ? "暂停" : "播放", "playClick:");
        // Serves two tests: it is disabled, so a click on it must do nothing, and its underscore
        // has to come out doubled in the layout.
        add("上_一首", "preClick:", false);
        if (full_) add("喜欢", "loveClick:")->setState(plat::MenuItem::State::On);
        menu->addItem(plat::MenuItem::separatorItem());
        add("退出", "exitClick:");
        return menu;
    }

    // The caller owns the answer and hands it to text() or pixmaps(), which release it.
    GVariant* itemProperty(const std::string& name) {
        return watcher().property(service_, plat::StatusNotifierItem::kObjectPath, kItemInterface, name);
    }
    GVariant* callItem(const std::string& method, GVariant* parameters, std::string* error = nullptr) {
        return watcher().call(service_, plat::StatusNotifierItem::kObjectPath, kItemInterface, method, parameters,
                              error);
    }
    GVariant* callMenu(const std::string& method, GVariant* parameters, std::string* error = nullptr) {
        return watcher().call(service_, "/MenuBar", kMenuInterface, method, parameters, error);
    }
    /// The items below the root, as GetLayout gives them.
    std::vector<MenuNode> layout() { return watcher().menuItems(service_); }
    // Looks for the label as it is sent, with underscores doubled. A separator need not have a
    // label, so its presence is checked before at(), which would throw. A missing label fails the
    // test and gives -1.
    std::int32_t idOf(const std::vector<MenuNode>& nodes, const std::string& label) {
        for (const auto& node : nodes) {
            if (node.properties.count("label") && node.properties.at("label") == label) return node.id;
        }
        ADD_FAILURE() << "no menu item " << label;
        return -1;
    }
    // Expects an answer for every id, even a disabled or unknown one. Whether the click did
    // anything shows only in performed_, and only after settle(), because the action runs after
    // the answer.
    void click(std::int32_t id) {
        GVariant* reply = callMenu("Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        EXPECT_NE(reply, nullptr) << "Event " << id << " was refused";
        if (reply) g_variant_unref(reply);
    }
    // Id 0 is the root of the menu. True means the layout or the properties have changed since
    // they were last read; a failed call reads as false.
    bool aboutToShow() {
        GVariant* reply = callMenu("AboutToShow", g_variant_new("(i)", 0));
        gboolean changed = FALSE;
        if (reply) g_variant_get(reply, "(b)", &changed);
        if (reply) g_variant_unref(reply);
        return changed;
    }
    /// Runs the main loop until it has gone idle twice. An item queues the
    /// work of a call on this thread as it answers, so once the answer is in,
    /// that work, and the work it queued, has run by then.
    void settle() {
        test::WaitCounter idle;
        ASSERT_TRUE(runUntil([&] { return idle.waits >= 2; }));
    }

    // The first call brings the tray up. Tests that count signals or registrations call it before
    // show(), so that none is missed; one test calls it later to have the tray appear after the
    // item.
    test::FakeStatusNotifierWatcher& watcher() {
        if (!watcher_) watcher_ = std::make_unique<test::FakeStatusNotifierWatcher>();
        return *watcher_;
    }

    // Declared first: the bus is there before anything that talks over it and is taken down after
    // the watcher and the item.
    test::PrivateSessionBus bus_;
    std::unique_ptr<test::FakeStatusNotifierWatcher> watcher_;
    std::shared_ptr<IconView> icon_;
    std::shared_ptr<plat::View> view_;
    std::shared_ptr<plat::StatusItem> item_;
    std::shared_ptr<plat::Responder> target_;
    std::vector<std::string> performed_;
    std::string service_;
    // These three belong to menu(). A change to full_ or playing_ reaches the tray only when the
    // provider is asked again.
    int built_ = 0;
    bool full_ = true;
    bool playing_ = true;
};

TEST_F(Tray, RegistersWithTheWatcherAndShowsItsProperties) {
    watcher();
    show();
    ASSERT_TRUE(runUntil([&] { return !watcher().registrations().empty(); }));
    // Compared as a whole list, so registering twice would fail as well.
    EXPECT_EQ(watcher().registrations(), std::vector<std::string>{service_});
    EXPECT_EQ(service_, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");

    const std::vector<std::pair<std::string, std::string>> expected{
        {"Category", "ApplicationStatus"},
        {"Id", "plimo"},
        {"Title", plat::Application::shared().name()},
        {"Status", "Active"},
        {"WindowId", "0"},
        {"ItemIsMenu", "false"},
        {"Menu", "/MenuBar"},
        {"IconName", ""},
        {"XAyatanaLabel", "first line"},
        {"XAyatanaLabelGuide", "first line"},
        {"ToolTip", "('', [], 'Song - Singer', 'first line')"},
    };
    // Values are written as text() gives them. The tool tip's four parts are icon name, icon
    // pixmaps, title and text, the first two being empty here.
    for (const auto& [name, value] : expected) EXPECT_EQ(text(itemProperty(name)), value) << name;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Version", "3"}, {"TextDirection", "ltr"}, {"Status", "normal"}}) {
        EXPECT_EQ(text(watcher().property(service_, "/MenuBar", kMenuInterface, name)), value) << name;
    }
    // The item's window is a model only: the tray shows the item.
    settle();
    EXPECT_EQ(desktoptest::gtkWindowOf(*item_->window()), nullptr);
}

TEST_F(Tray, IconPixmapIsTheIconViewCentredInNetworkOrderNotPremultiplied) {
    show();
    const auto icons = pixmaps(itemProperty("IconPixmap"));
    // One pixmap for each scale, smallest first: 22 pixels square, then 44.
    ASSERT_EQ(icons.size(), 2u);
    for (int scale : {1, 2}) {
        const Pixmap& icon = icons[scale - 1];
        ASSERT_EQ(icon.width, 22 * scale);
        ASSERT_EQ(icon.height, 22 * scale);
        ASSERT_EQ(icon.bytes.size(), static_cast<std::size_t>(icon.width * icon.height * 4));
        const int edge = 3 * scale;  // 16 points centred in 22
        const int middle = 11 * scale;
        // At scale 2 the edge is 6 and the middle row 22, so column 5 is still clear and column 6
        // is the first red one. The row above the icon is tested in the same way below.
        EXPECT_EQ(icon.at(edge - 1, middle), (std::array<int, 4>{0, 0, 0, 0})) << "scale " << scale;
        EXPECT_EQ(icon.at(edge, middle), (std::array<int, 4>{255, 255, 0, 0})) << "scale " << scale;
        EXPECT_EQ(icon.at(edge, edge - 1), (std::array<int, 4>{0, 0, 0, 0})) << "scale " << scale;
        // Half-transparent blue: a premultiplied pixel would show blue at
        // half strength, a native-order one would swap alpha and blue.
        const auto half = icon.at(22 * scale - edge - 1, middle);
        // Half of 255 is 127.5, so rounding either way passes. Blue must stay at its full 255
        // beside it.
        EXPECT_NEAR(half[0], 128, 1) << "scale " << scale;
        EXPECT_EQ(half[1], 0);
        EXPECT_EQ(half[2], 0);
        EXPECT_EQ(half[3], 255) << "scale " << scale;
    }
}

TEST_F(Tray, NewIconOnlyWhenThePixelsChangeAndAtMostFourASecond) {
    watcher();
    show();
    icon_->setNeedsDisplay();  // drawn again, the same
    settle();
    // The label's signal leaves after any the redraw sent, on the same connection.
    item_->setLabel("second line");
    ASSERT_TRUE(runUntil([&] { return watcher().count("XAyatanaNewLabel") == 1; }));
    EXPECT_EQ(watcher().count("NewIcon"), 0);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        // Switches between two greens, so every pass really changes the pixels and asks for a new
        // icon, about a hundred times a second.
        icon_->left = {0, i % 2 ? 1.0 : 0.5, 0, 1};
        icon_->setNeedsDisplay();
        plat::RunLoop::main().runOnce(plat::RunLoopMode::Default);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    icon_->left = {0, 0, 1, 1};
    icon_->setNeedsDisplay();
    // Column 5 lies in the left half, which covers columns 3 to 10 at this size. Its blue byte is
    // 0 for every green and 255 only for the last colour; the right half is blue all along and
    // would prove nothing.
    ASSERT_TRUE(runUntil([&] { return pixmaps(itemProperty("IconPixmap"))[0].at(5, 11)[3] == 255; }))
        << "the last change never reached the tray";
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Signals reach the tray's thread after the property's answer.
    EXPECT_TRUE(test::waitUntil([&] { return watcher().count("NewIcon") >= 1; }));
    const int signals = watcher().count("NewIcon");
    // One signal may leave at once, then one for each interval that has passed. If the interval
    // were 500 ms, a run of 1000 ms would allow 1 + 2 = 3.
    EXPECT_LE(signals, 1 + elapsed / plat::StatusNotifierItem::kIconInterval) << "NewIcon came more often than allowed";
}

TEST_F(Tray, LabelAndToolTipAreSignalledAsValidText) {
    watcher();
    show();
    // Neither text is valid UTF-8, which D-Bus demands of its strings: 0xff can never occur, and
    // 0xc3 opens a two-byte character that is not finished.
    item_->setLabel("a_b \xff end");
    item_->setToolTip({"Song \xc3", "line_1"});
    ASSERT_TRUE(
        runUntil([&] { return watcher().count("XAyatanaNewLabel") == 1 && watcher().count("NewToolTip") == 1; }));
    // Each bad byte has become U+FFFD, the bytes ef bf bd. The underscore stays single here,
    // unlike in a menu label.
    EXPECT_EQ(text(itemProperty("XAyatanaLabel")), "a_b \xef\xbf\xbd end");
    EXPECT_EQ(text(itemProperty("ToolTip")), "('', [], 'Song \xef\xbf\xbd', 'line_1')");
    // A label signalled again would leave ahead of the next tool tip's signal.
    item_->setToolTip({"Song", "line_2"});
    ASSERT_TRUE(runUntil([&] { return watcher().count("NewToolTip") == 2; }));
    EXPECT_EQ(watcher().count("XAyatanaNewLabel"), 1) << "an unchanged label was signalled again";
}

TEST_F(Tray, MenuLayoutHasTheProvidersItems) {
    show();
    const auto nodes = layout();
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].properties.at("label"), "暂停");
    EXPECT_EQ(nodes[0].properties.at("enabled"), "true");
    // An item that is not checked carries no toggle properties at all, rather than a state of 0.
    EXPECT_EQ(nodes[0].properties.count("toggle-type"), 0u);
    EXPECT_EQ(nodes[1].properties.at("label"), "上__一首") << "an underscore would mark a mnemonic";
    EXPECT_EQ(nodes[1].properties.at("enabled"), "false");
    EXPECT_EQ(nodes[2].properties.at("toggle-type"), "checkmark");
    EXPECT_EQ(nodes[2].properties.at("toggle-state"), "1");
    EXPECT_EQ(nodes[3].properties.at("type"), "separator");
    EXPECT_EQ(nodes[4].properties.at("visible"), "true");

    // The empty list of names asks for all properties of the one id given, so the label has to be
    // among them.
    GVariant* group =
        callMenu("GetGroupProperties",
                 g_variant_new("(@ai@as)",
                               g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &nodes[4].id, 1, sizeof(std::int32_t)),
                               g_variant_new_strv(nullptr, 0)));
    EXPECT_NE(text(group).find("'退出'"), std::string::npos);
    // The answer is a tuple of one variant, hence the brackets and the trailing comma in the
    // printed form.
    EXPECT_EQ(text(callMenu("GetProperty", g_variant_new("(is)", nodes[0].id, "label"))), "(<'暂停'>,)");
}

TEST_F(Tray, EventsSendTheActionOfEnabledItemsOnly) {
    show();
    const auto nodes = layout();
    click(idOf(nodes, "暂停"));
    click(idOf(nodes, "上__一首"));  // disabled
    click(nodes[3].id);              // separator
    click(4242);                     // unknown
    settle();
    // All four clicks were answered, but only the enabled item's action ran.
    EXPECT_EQ(performed_, std::vector<std::string>{"playClick:"});

    GVariant* reply = callMenu(
        "EventGroup", g_variant_new_parsed("([(%i, 'clicked', <0>, uint32 0), (4242, 'clicked', <0>, uint32 0)],)",
                                           idOf(nodes, "喜欢")));
    // EventGroup answers with the ids it does not know. The known id in the same group must still
    // have its click carried out, which the check after settle() shows.
    EXPECT_EQ(text(reply), "([4242],)");
    settle();
    EXPECT_EQ(performed_, (std::vector<std::string>{"playClick:", "loveClick:"}));
}

TEST_F(Tray, AboutToShowRebuildsAndOldIdsDoNothing) {
    watcher();
    show();
    // Read before layout(), so the single extra build counted below also shows that fetching the
    // layout does not ask the provider again.
    const int builtAtStart = built_;
    const auto before = layout();
    EXPECT_FALSE(aboutToShow()) << "nothing changed";
    EXPECT_EQ(built_, builtAtStart + 1) << "the menu is built each time it opens";

    // Only a title changes: the ids stay and the item's properties are sent.
    playing_ = false;
    EXPECT_TRUE(aboutToShow());
    ASSERT_TRUE(runUntil([&] { return watcher().count("ItemsPropertiesUpdated") == 1; }));
    const auto retitled = layout();
    // The same id means the tray can update the entry in place; only its label is different.
    EXPECT_EQ(retitled[0].id, before[0].id);
    EXPECT_EQ(retitled[0].properties.at("label"), "播放");

    // The shape changes: every id is new, and a click on an old one is lost.
    full_ = false;
    EXPECT_TRUE(aboutToShow());
    // Exactly one: the change of title before it must not have announced a new layout.
    ASSERT_TRUE(runUntil([&] { return watcher().count("LayoutUpdated") == 1; }));
    const auto after = layout();
    ASSERT_EQ(after.size(), 4u);
    // Uses the id from the first layout. Had the new menu reused it for another entry, this click
    // would set off the wrong action.
    click(idOf(before, "退出"));
    settle();
    EXPECT_TRUE(performed_.empty());
    click(idOf(after, "退出"));
    settle();
    EXPECT_EQ(performed_, std::vector<std::string>{"exitClick:"});
}

TEST_F(Tray, ActivateAndContextMenuClickTheIconViewInItsWindow) {
    show();
    for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
        // The position 10,20 is the tray's and must not reach the view: the clicks are expected at
        // the icon's centre, 8,8, whatever is sent here.
        GVariant* reply = callItem(method, g_variant_new("(ii)", 10, 20));
        EXPECT_NE(reply, nullptr) << method;
        if (reply) g_variant_unref(reply);
    }
    // A scroll is answered like the others but leaves no trace in clicks or performed_.
    GVariant* scrolled = callItem("Scroll", g_variant_new("(is)", 3, "vertical"));
    EXPECT_NE(scrolled, nullptr);
    if (scrolled) g_variant_unref(scrolled);
    // Activate and ContextMenu each give a press and a release, four clicks in all, while
    // SecondaryActivate runs the secondary action instead.
    ASSERT_TRUE(runUntil([&] { return icon_->clicks.size() == 4 && performed_.size() == 1; }));
    EXPECT_EQ(icon_->clicks, (std::vector<std::string>{"down 8,8", "up 8,8", "right down 8,8", "right up 8,8"}));
    EXPECT_EQ(performed_, std::vector<std::string>{"secondary"});
    EXPECT_EQ(desktoptest::gtkWindowOf(*item_->window()), nullptr) << "a click mapped the item's window";
}

TEST_F(Tray, CallsWithWrongSignaturesAreRefused) {
    show();
    // The first five have parameters of the wrong type: Activate takes two integers and gets a
    // string. The last two are well formed but name an id that no menu item has, and are refused
    // with the same error.
    const std::vector<std::tuple<const char*, const char*, GVariant*>> calls{
        {kItemInterface, "Activate", g_variant_new("(s)", "x")},
        {kItemInterface, "Scroll", g_variant_new("(ii)", 1, 2)},
        {kMenuInterface, "GetLayout", g_variant_new("(i)", 0)},
        {kMenuInterface, "Event", g_variant_new("(iss)", 1, "clicked", "x")},
        {kMenuInterface, "AboutToShow", g_variant_new("(s)", "0")},
        {kMenuInterface, "GetProperty", g_variant_new("(is)", 4242, "label")},
        {kMenuInterface, "GetLayout", g_variant_new("(ii@as)", 4242, -1, g_variant_new_strv(nullptr, 0))},
    };
    for (const auto& [interface, method, parameters] : calls) {
        std::string error;
        // Making one side a std::string compares the text; two character pointers would compare
        // addresses.
        const std::string path =
            interface == std::string(kItemInterface) ? plat::StatusNotifierItem::kObjectPath : "/MenuBar";
        GVariant* reply = watcher().call(service_, path, interface, method, parameters, &error);
        EXPECT_EQ(reply, nullptr) << method;
        EXPECT_NE(error.find("InvalidArgs"), std::string::npos) << method << ": " << error;
    }
    settle();
    // A refused call must not act either: no click reached the icon, and the menu can still be
    // read.
    EXPECT_TRUE(icon_->clicks.empty());
    EXPECT_EQ(layout().size(), 5u) << "the item stopped answering";
}

TEST_F(Tray, RegistersAgainWhenAWatcherAppearsAndLeavesTheBusWithTheItem) {
    show();  // no tray yet
    // Lets the item finish its start without a watcher, so the registration below can only come
    // from the watcher's appearance.
    settle();
    watcher();
    ASSERT_TRUE(runUntil([&] { return watcher().registrations().size() == 1; }));

    watcher_.reset();  // the tray restarts
    // The lambda's first call to watcher() makes the new one. Its list starts empty, so the name
    // in it proves that the item registered again, under the same name.
    ASSERT_TRUE(runUntil([&] { return watcher().registrations() == std::vector<std::string>{service_}; }));

    EXPECT_TRUE(watcher().hasOwner(service_));
    // An item without a view has nothing to show, so it is withdrawn although it is still in the
    // status bar.
    item_->setView(nullptr);
    ASSERT_TRUE(runUntil([&] { return backend().tray().published(*item_) == nullptr; }));
    // Being withdrawn and leaving the bus are waited for separately, as the name may go a little
    // after the item does.
    EXPECT_TRUE(test::waitUntil([&] { return !watcher().hasOwner(service_); }, test::scaled(std::chrono::seconds(5))));
}

}  // namespace
