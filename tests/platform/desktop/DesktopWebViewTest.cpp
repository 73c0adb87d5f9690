/*
 * Drives real web views in X windows and checks what passes between page and program: script
 * messages and replies, clicks, keys, first paints and dropped files. Pages come from a handler
 * for a private URL scheme, so no network is needed. A test sets up its view and handlers, starts
 * the load, then runs the main loop until a `LoadWatcher` has counted the event it waits for.
 * Pointer and key input comes from xdotool in screen coordinates, so the window positions and the
 * click points have to agree.
 */
#include "DesktopFixture.h"

#include "platform/desktop/DesktopWebView.h"
#include "platform/layer/Layer.h"
#include "platform/view/Menu.h"
#include "support/Process.h"

#include <gtest/gtest.h>

using namespace desktoptest;

namespace {

// Answers each request with the same page, whatever its address, before the handler returns. The
// handler owns the text, so the caller's string may go away.
plat::SchemeHandler servePage(std::string html) {
    return [html = std::move(html)](const std::string&, plat::SchemeAnswer answer) {
        answer(plat::SchemeResponse{{html.begin(), html.end()}, "text/html"});
    };
}

// The counts change only while the main loop runs, so tests wait on them with `runUntil` instead
// of reading them straight after a load.
struct LoadWatcher : plat::WebNavigationDelegate {
    int finished = 0;
    int painted = 0;
    std::vector<plat::Error> failures;
    void didFinishNavigation(plat::WebView&, const std::string&) override { ++finished; }
    void didFirstVisuallyNonEmptyPaint(plat::WebView&) override { ++painted; }
    void didFailNavigation(plat::WebView&, const plat::Error& error) override { failures.push_back(error); }
};

struct PageWindow {
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::WebView> web;
    std::shared_ptr<LoadWatcher> watcher = std::make_shared<LoadWatcher>();
};

// Leaves the load to the caller, who may have script handlers to add first: a page can post
// messages as soon as its head is parsed.
PageWindow pageWindow(int x, int y, const std::string& html) {
    PageWindow page;
    page.window = mappedWindow(x, y, 240, 160);
    page.web = plat::WebView::make({0, 0, 240, 160});
    EXPECT_TRUE(std::dynamic_pointer_cast<plat::DesktopWebView>(page.web)) << "the desktop makes WebKit views";
    page.web->setNavigationDelegate(page.watcher);
    page.web->setURLSchemeHandler("plimotest", servePage(html));
    page.window->contentView()->addSubview(page.web);
    return page;
}

}  // namespace

TEST(DesktopWebView, PageMessagesGetRepliesAndNativeScriptsReachThePage) {
    backend();
    // `ping` answers in two ways at once, by its return value and by a message to Back, so one
    // call tests both directions. Silent is posted before Supercall, which matters for the check
    // on its missing reply.
    auto page = pageWindow(20, 400, R"(<html><head><script>
        window.ping = n => { window.webkit.messageHandlers.Back.postMessage({n: n}); return n * 2; };
        window.webkit.messageHandlers.Silent.postMessage({cmd: 1}).then(() => { window.silentAnswered = true; });
        window.webkit.messageHandlers.Supercall.postMessage({cmd: 11, subCmd: 2})
            .then(r => { document.title = JSON.stringify(r); });
        </script></head><body></body></html>)");
    std::vector<plat::Value> supercalls;
    std::vector<plat::Value> backs;
    page.web->addScriptMessageHandler("Supercall", [&](const plat::Value& message, plat::ScriptReply reply) {
        supercalls.push_back(message);
        reply(plat::Value{{"status", 1}, {"msg", "ok"}});
    });
    // Like a malformed message: dropped without a reply.
    page.web->addScriptMessageHandler("Silent", [](const plat::Value&, plat::ScriptReply) {});
    page.web->addScriptMessageHandler("Back",
                                      [&](const plat::Value& message, plat::ScriptReply) { backs.push_back(message); });
    page.web->loadRequest({"plimotest://page/index.html", true});

    // A failure ends the wait as well, so that a broken load is reported with its own error and
    // not as a timeout.
    ASSERT_TRUE(runUntil([&] { return page.watcher->finished > 0 || !page.watcher->failures.empty(); }))
        << "the page never loaded";
    ASSERT_TRUE(page.watcher->failures.empty()) << page.watcher->failures[0].localizedDescription().value_or("");
    ASSERT_TRUE(runUntil([&] { return !supercalls.empty(); })) << "the page's message never arrived";
    EXPECT_EQ(supercalls[0]["cmd"].toInt(), 11);
    EXPECT_EQ(supercalls[0]["subCmd"].toInt(), 2);
    plat::Value title;
    // The page sets its title in a promise callback, some time after the message has arrived here,
    // so the title is read again until the reply shows in it.
    EXPECT_TRUE(runUntil([&] {
        title = evaluated(*page.web, "document.title");
        return title.toString() == R"({"status":1,"msg":"ok"})";
    })) << title.toString();
    // By now the reply to the later Supercall message has made the whole trip, so an answer to
    // Silent would have had its chance to show. Comparing with true turns an undefined variable
    // into a plain false.
    EXPECT_FALSE(evaluated(*page.web, "window.silentAnswered === true").toBool())
        << "an unanswered message must leave the page's callback uncalled";

    EXPECT_EQ(evaluated(*page.web, "ping(7)").toInt(), 14);
    ASSERT_TRUE(runUntil([&] { return !backs.empty(); }));
    EXPECT_EQ(backs[0]["n"].toInt(), 7);
    // `evaluated` turns a script's exception into "error:" and the domain; `rfind` from position 0
    // tests for that prefix alone.
    EXPECT_EQ(evaluated(*page.web, "throw new Error('x')").toString().rfind("error:", 0), 0u);
    page.window->close();
}

TEST(DesktopWebView, TransparentPageShowsAndPassesClicksToTheNativeViewBehind) {
    backend();
    // The window is see-through too, and the layer behind the page is red: a red pixel at the
    // centre can only have come through the page.
    const auto window = mappedWindow(700, 400, 240, 160, true);
    const auto native = std::make_shared<RecordingView>(plat::Rect{0, 0, 240, 160});
    native->setWantsLayer(true);
    native->layer()->setBackgroundColor({1, 0, 0, 1});
    window->contentView()->addSubview(native);
    const auto web = plat::WebView::make({0, 0, 240, 160});
    const auto watcher = std::make_shared<LoadWatcher>();
    web->setNavigationDelegate(watcher);
    web->setDrawsTransparentBackground(true);
    web->setURLSchemeHandler("plimotest",
                             servePage("<html><body style='margin:0;background:transparent'></body></html>"));
    window->contentView()->addSubview(web);
    web->loadRequest({"plimotest://page/empty.html"});
    ASSERT_TRUE(runUntil([&] { return watcher->finished > 0; })) << "the page never loaded";

    EXPECT_TRUE(runUntil([&] {
        return near(pixelAt(*window, 120, 80), {255, 0, 0});
    })) << "the page hid the native view: "
        << describe(pixelAt(*window, 120, 80));

    // The page keeps a child area at the top left; the rest of the transparent
    // area lets presses through.
    web->setTransparentRect({0, 0, 240, 160});
    // View coordinates start at the bottom left, so y from 120 to 160 is the top 40 rows of a view
    // 160 high.
    web->setVirtualChild("corner", {0, 120, 40, 40});
    window->makeKeyAndOrderFront();
    plat::Application::shared().becomeActive();
    // With the window at (700, 400), the screen point (820, 480) is 120 across and 80 down.
    // Counted from the bottom that is 160 - 80 = 80, hence the expected (120, 80).
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "820", "480", "click", "1"}).exitCode, 0);
    // One click makes two events, the press and the release; both must be in before the list is
    // cleared, or a late release would spoil the next check.
    ASSERT_TRUE(runUntil([&] { return native->events.size() >= 2; })) << "the click did not reach the native view";
    EXPECT_EQ(native->events[0].locationInWindow, (plat::Point{120, 80}));

    native->events.clear();
    // Here the click is 10 across and 10 down, which is (10, 150) in view coordinates and so
    // inside "corner".
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "710", "410", "click", "1"}).exitCode, 0);
    // The condition never holds, so the loop runs for the full 300 ms and gives a wrongly passed
    // click time to arrive.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(native->events.empty()) << "the page's own area must keep its clicks";
    window->close();
}

TEST(DesktopWebView, KeyEquivalentsWorkWhileThePageHasTheFocusAndOtherKeysReachThePage) {
    backend();
    // The field fills the whole window, so a click at its middle is sure to land on it.
    auto page = pageWindow(400, 100, R"(<html><body style='margin:0'>
        <input id='field' style='width:240px;height:160px;border:0'></body></html>)");
    page.web->loadRequest({"plimotest://page/field.html"});
    ASSERT_TRUE(runUntil([&] { return page.watcher->finished > 0; })) << "the page never loaded";

    // Like the main menu's control items: one bare key, one with modifiers.
    const auto target = std::make_shared<plat::Responder>();
    std::vector<std::string> performed;
    const auto controls = std::make_shared<plat::Menu>("Controls");
    struct Key {
        std::string title;
        const char* key;
        unsigned mask;
    };
    const Key keys[] = {{"Play", " ", 0u}, {"Window mode", "m", plat::kCommandKeyMask | plat::kControlKeyMask}};
    for (const auto& k : keys) {
        auto item = std::make_shared<plat::MenuItem>(k.title);
        item->setAction(k.title + ":");
        item->setTarget(target);
        item->setKeyEquivalent(k.key);
        item->setKeyEquivalentModifierMask(k.mask);
        // The item and its target are tied by the action's name alone: "Play:" is set on the item
        // and answered under the same string here.
        target->answerAction(item->action(),
                             [&performed, title = k.title](const plat::Object*) { performed.push_back(title); });
        controls->addItem(item);
    }
    const auto top = std::make_shared<plat::MenuItem>("Controls");
    top->setSubmenu(controls);
    const auto main = std::make_shared<plat::Menu>();
    main->addItem(top);
    plat::Application::shared().setMainMenu(main);

    // One click gives the page's field the focus.
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "520", "180", "click", "1"}).exitCode, 0);
    ASSERT_TRUE(runUntil([&] { return evaluated(*page.web, "document.activeElement.id").toString() == "field"; }))
        << "the click did not focus the page's field";
    // The page's own idea of its focus is not enough: key events go to the GTK widget with the
    // focus, so that has to be the web view's.
    GtkWidget* focus = gtk_window_get_focus(gtkWindowOf(*page.window));
    ASSERT_TRUE(focus && plat::DesktopWebView::isWebWidget(focus)) << "the page does not have the window's focus";

    // The order matters: "a" goes last, so once it is in the field the two claimed keys have been
    // dealt with, and a space that leaked through would show as " a".
    ASSERT_EQ(test::runProcess({"xdotool", "key", "space", "super+ctrl+m", "a"}).exitCode, 0);
    EXPECT_TRUE(runUntil([&] { return performed.size() == 2; })) << performed.size() << " key equivalents ran";
    EXPECT_EQ(performed, (std::vector<std::string>{"Play", "Window mode"}));
    // The page got the unclaimed key and none of the claimed ones.
    plat::Value typed;
    EXPECT_TRUE(runUntil([&] {
        typed = evaluated(*page.web, "document.getElementById('field').value");
        return !typed.toString().empty();
    }));
    EXPECT_EQ(typed.toString(), "a");
    // The application outlives this test, while the menu's actions refer to the local `performed`,
    // so the menu must not stay installed.
    plat::Application::shared().setMainMenu(nullptr);
    page.window->close();
}

TEST(DesktopWebView, APageDrawsItsFirstContentWhileItsTransparentWindowStaysUnmapped) {
    backend();
    auto& system = backend().windowSystem();
    // Made by hand because `mappedWindow` waits for the window to be mapped, which at alpha 0 must
    // not happen.
    const auto window =
        plat::Window::create(system.coordinates().kitRect(400, 100, {240, 160}), plat::kWindowStyleBorderless);
    window->setAlphaValue(0);
    const auto web = plat::WebView::make({0, 0, 240, 160});
    const auto watcher = std::make_shared<LoadWatcher>();
    web->setNavigationDelegate(watcher);
    // Blue alone is no content: the text the script writes is.
    web->setURLSchemeHandler("plimotest", servePage(R"(<html><body style="margin:0;background:#0000ff">
        <script>window.write = () => { document.body.append('plimo'); };</script></body></html>)"));
    window->contentView()->addSubview(web);
    window->makeKeyAndOrderFront();
    web->loadRequest({"plimotest://page/late.html"});
    ASSERT_TRUE(runUntil([&] { return watcher->finished > 0; })) << "the page never loaded";
    // Nothing signals that a paint did not happen, so the loop is given a fixed time in which a
    // wrong report could come.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(watcher->painted, 0) << "a page with a background alone was reported painted";

    // `write` returns nothing; the comma makes the script's result true, which proves that it ran
    // to its end.
    ASSERT_TRUE(evaluated(*web, "write(), true").toBool());
    ASSERT_TRUE(runUntil([&] { return watcher->painted > 0; })) << "the page's first content was never reported";
    GtkWidget* gtk = GTK_WIDGET(gtkWindowOf(*window));
    ASSERT_TRUE(gtk);
    EXPECT_FALSE(gtk_widget_get_mapped(gtk)) << "a window at alpha 0 was mapped";

    window->setAlphaValue(1);
    EXPECT_TRUE(runUntil([&] {
        // The point (200, 140) lies near the bottom right, away from the text at the top left, so
        // it shows the plain blue background.
        return gtk_widget_get_mapped(gtk) && near(pixelAt(*window, 200, 140), {0, 0, 255});
    })) << "the page did not show once its window was: "
        << describe(pixelAt(*window, 200, 140));
    window->setAlphaValue(0);
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(gtk); })) << "a window back at alpha 0 stayed mapped";
    window->close();
    // Mapping the window and hiding it again must not report the same page's first paint a second
    // time.
    EXPECT_EQ(watcher->painted, 1) << "one page, one first paint";
}

// A view is often made before its window has its size, and sized with it
// later: the page waiting off screen for its first paint takes that size.
TEST(DesktopWebView, APageHeldOffScreenIsLaidOutAtTheSizeItsViewWasGivenLater) {
    backend();
    auto& system = backend().windowSystem();
    const auto window =
        plat::Window::create(system.coordinates().kitRect(400, 100, {240, 160}), plat::kWindowStyleBorderless);
    window->setAlphaValue(0);
    // Starts with no area at all; the real size comes from `setFrame` below, after the view has
    // joined the window and before the load.
    const auto web = plat::WebView::make({0, 0, 0, 0});
    const auto watcher = std::make_shared<LoadWatcher>();
    web->setNavigationDelegate(watcher);
    // Its only content sits at the bottom of a page as high as the view.
    web->setURLSchemeHandler("plimotest", servePage(R"(<html><body style="margin:0;height:100vh;overflow:hidden">
        <p style="position:absolute;bottom:0;left:100px;margin:0">plimo</p></body></html>)"));
    window->contentView()->addSubview(web);
    web->setFrame(window->contentView()->bounds());
    window->makeKeyAndOrderFront();
    web->loadRequest({"plimotest://page/bottom.html"});
    ASSERT_TRUE(runUntil([&] { return watcher->finished > 0; })) << "the page never loaded";
    // The text stands 100 pixels in from the left, so a page still laid out at zero width would
    // have it out of sight and report no paint.
    EXPECT_TRUE(runUntil([&] { return watcher->painted > 0; })) << "the page's first content was never reported";
    // Asks the page itself for its viewport, since the frame set on the view does not show what
    // the page was laid out with.
    EXPECT_EQ(evaluated(*web, "innerWidth + 'x' + innerHeight").toString(), "240x160");
    GtkWidget* gtk = GTK_WIDGET(gtkWindowOf(*window));
    ASSERT_TRUE(gtk);
    EXPECT_FALSE(gtk_widget_get_mapped(gtk)) << "a window at alpha 0 was mapped";
    window->close();
}

// A file manager's drop: the files reach the drop hook; a link does not.
TEST(DesktopWebView, FilesDroppedOnThePageReachTheDropHook) {
    backend();
    auto page = pageWindow(500, 500, "<html><body></body></html>");
    page.web->loadRequest({"plimotest://page/drop.html"});
    ASSERT_TRUE(runUntil([&] { return page.watcher->finished > 0; })) << "the page never loaded";
    std::vector<std::vector<std::string>> offered;
    // The list is copied on each call, so a drop reported twice would show as a second entry.
    page.web->setFileDropHandler([&](const std::vector<std::string>& files) {
        offered.push_back(files);
        return true;
    });
    // The mixed list checks the filter: the web link in the middle must go, and the two files must
    // keep their order and their percent-escapes.
    const FileDragSource source(100, 500, {"file:///music/a%20b.flac", "https://example.com/x", "file:///music/c.mp3"});

    // Presses at the middle of the 80 × 80 source and lets go at (610, 570), which is 110 across
    // and 70 down in the page's window. xdotool runs as a separate process, because this one must
    // keep its main loop going to serve both ends of the drag.
    const auto drag = dragWithPointer(140, 540, 610, 570);
    ASSERT_TRUE(runUntil([&] { return !offered.empty(); })) << "the drop never reached the hook";
    EXPECT_EQ(offered[0], (std::vector<std::string>{"file:///music/a%20b.flac", "file:///music/c.mp3"}));
    // The drop can reach the hook before the source hears that the drag is over, so the end is
    // waited for separately, while the source's window still exists.
    EXPECT_TRUE(runUntil([&] { return source.ended(); })) << "the drag never ended";
    page.window->close();
}
