#pragma once

#include "ShownMenu.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/graphics/Color.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "platform/view/Window.h"
#include "platform/web/WebView.h"
#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktoptest {

/// The back-end, opened once per process: GTK starts once.
inline plat::DesktopBackend& backend() {
    static const std::unique_ptr<plat::DesktopBackend> opened = [] {
        std::string why;
        auto made = plat::DesktopBackend::open(why);
        if (!made) ADD_FAILURE() << "the desktop back-end did not open: " << why << " (is Xvfb installed?)";
        return made;
    }();
    if (!opened) std::abort();
    return *opened;
}

/// Runs the main loop until `condition` holds; false after `timeout`, which
/// stretches with the sanitizer builds' time scale.
inline bool runUntil(const std::function<bool()>& condition,
                     std::chrono::milliseconds timeout = test::scaled(std::chrono::seconds(20))) {
    return plat::RunLoop::main().runUntil(condition, timeout);
}

/// Evaluates `script` in the page and waits for its result; a script that
/// failed answers "error:" and the error's domain.
inline plat::Value evaluated(plat::WebView& web, const std::string& script) {
    std::optional<std::variant<plat::Value, plat::Error>> result;
    web.evaluateJavaScript(script, [&](const std::variant<plat::Value, plat::Error>& r) { result = r; });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); })) << "no result for " << script;
    if (!result) return {};
    if (const auto* error = std::get_if<plat::Error>(&*result)) return plat::Value("error:" + error->domain());
    return std::get<plat::Value>(*result);
}

inline GtkWindow* gtkWindowOf(const plat::Window& window) { return plat::DesktopWindowSystem::gtkWindowOf(window); }

/// The X window id of the window's GtkWindow; 0 when it has none.
unsigned long xidOf(const plat::Window& window);

/// The drawing of X window `xid`, another program's too, as it stands on
/// the screen; nullptr when it cannot be read. The caller unrefs it.
GdkPixbuf* xWindowShot(unsigned long xid);

/// The pixel at (x, y) from the top left of the window's drawing, as RGB.
inline std::array<int, 3> pixelAt(const plat::Window& window, int x, int y) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtkWindowOf(window)));
    GdkPixbuf* shot = gdk ? gdk_pixbuf_get_from_window(gdk, x, y, 1, 1) : nullptr;
    if (!shot) return {-1, -1, -1};
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const std::array<int, 3> rgb{p[0], p[1], p[2]};
    g_object_unref(shot);
    return rgb;
}

/// A region of the window's drawing taken in one grab, for tests that read
/// many pixels: one X round trip per pixel is too slow under sanitizers.
class Shot {
public:
    /// The region from (x, y) of the window's top left, `width` × `height`.
    Shot(const plat::Window& window, int x, int y, int width, int height) : left_(x), top_(y) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtkWindowOf(window)));
        pixbuf_ = gdk && width > 0 && height > 0 ? gdk_pixbuf_get_from_window(gdk, x, y, width, height) : nullptr;
    }
    ~Shot() {
        if (pixbuf_) g_object_unref(pixbuf_);
    }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    bool valid() const { return pixbuf_ != nullptr; }
    /// RGB at (x, y) in the window's coordinates. Outside the region, or
    /// outside what the window had of it, {-1, -1, -1}, which matches no
    /// colour a test looks for: a loop bound rounded apart from the region's
    /// size reads one pixel past it.
    std::array<int, 3> at(int x, int y) const {
        const int column = x - left_;
        const int line = y - top_;
        if (column < 0 || line < 0 || column >= gdk_pixbuf_get_width(pixbuf_) ||
            line >= gdk_pixbuf_get_height(pixbuf_)) {
            return {-1, -1, -1};
        }
        const guchar* row = gdk_pixbuf_get_pixels(pixbuf_) + line * gdk_pixbuf_get_rowstride(pixbuf_);
        const guchar* p = row + column * gdk_pixbuf_get_n_channels(pixbuf_);
        return {p[0], p[1], p[2]};
    }

private:
    int left_;
    int top_;
    GdkPixbuf* pixbuf_ = nullptr;
};

inline bool near(const std::array<int, 3>& rgb, const std::array<int, 3>& want) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(rgb[i] - want[i]) > 8) return false;
    }
    return true;
}

inline std::string describe(const std::array<int, 3>& rgb) {
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

/// A borderless window whose top-left corner is at (x, y) of the X screen,
/// ordered in and mapped; a see-through one has an RGBA visual and a clear
/// background.
inline std::shared_ptr<plat::Window> mappedWindow(int x, int y, double width, double height, bool seeThrough = false) {
    auto& system = backend().windowSystem();
    const plat::Rect kit = system.coordinates().kitRect(x, y, {width, height});
    auto window = plat::Window::create(kit, plat::kWindowStyleBorderless);
    if (seeThrough) {
        window->setOpaque(false);
        window->setBackgroundColor({0, 0, 0, 0});
    }
    window->makeKeyAndOrderFront();
    const bool mapped = runUntil([&] {
        GtkWindow* gtk = gtkWindowOf(*window);
        return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
    });
    EXPECT_TRUE(mapped) << "the window was never mapped";
    return window;
}

/// A window manager managing the test's display, for what only a window
/// manager does (its own full screen, decorations): openbox unless another
/// is named by its command and the name it gives itself; it ends with this
/// object.
class WindowManagerSession {
public:
    explicit WindowManagerSession(const std::vector<std::string>& command = {"openbox", "--sm-disable"},
                                  const std::string& name = "Openbox")
        : process_(command) {
        // A window manager names itself before it is ready; the client list
        // comes once it manages windows.
        running_ = process_.started() &&
                   test::waitUntil(
                       [&] {
                           return test::runProcess({"xprop", "-root", "_NET_CLIENT_LIST"}).output.find("not found") ==
                                      std::string::npos &&
                                  test::runProcess({"wmctrl", "-m"}).output.find(name) != std::string::npos;
                       },
                       test::scaled(std::chrono::seconds(10)));
    }
    /// False when no window manager could start here; the tests that need
    /// one skip then.
    bool running() const { return running_; }

private:
    test::ChildProcess process_;
    bool running_ = false;
};

/// A view that records the mouse and key events it gets.
class RecordingView : public plat::View {
public:
    using View::View;
    bool acceptsFirstResponder() const override { return true; }
    bool acceptsFirstMouse(const plat::Event&) const override { return true; }
    void mouseDown(const plat::Event& e) override { events.push_back(e); }
    void mouseUp(const plat::Event& e) override { events.push_back(e); }
    void keyDown(const plat::Event& e) override { events.push_back(e); }
    std::vector<plat::Event> events;
};

/// A small window at (x, y) of the X screen that drags `uris` as a file
/// manager does: "text/uri-list" over XDND, started by the pointer (see
/// `dragWithPointer`).
class FileDragSource {
public:
    FileDragSource(int x, int y, std::vector<std::string> uris) : uris_(std::move(uris)) {
        window_ = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(window_), x, y);
        gtk_window_set_default_size(GTK_WINDOW(window_), 80, 80);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(window_), box);
        GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
        g_signal_connect(
            box, "drag-data-get",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                const auto& uris = static_cast<FileDragSource*>(self)->uris_;
                std::vector<gchar*> list;
                for (const auto& uri : uris) list.push_back(const_cast<gchar*>(uri.c_str()));
                list.push_back(nullptr);
                gtk_selection_data_set_uris(data, list.data());
            }),
            this);
        g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
                             static_cast<FileDragSource*>(self)->ended_ = true;
                         }),
                         this);
        gtk_widget_show_all(window_);
        runUntil([this] { return gtk_widget_get_mapped(window_); });
    }
    ~FileDragSource() { gtk_widget_destroy(window_); }
    FileDragSource(const FileDragSource&) = delete;
    FileDragSource& operator=(const FileDragSource&) = delete;

    bool ended() const { return ended_; }

private:
    GtkWidget* window_ = nullptr;
    std::vector<std::string> uris_;
    bool ended_ = false;
};

/// Presses at (fromX, fromY) of the X screen, moves past the drag threshold
/// to (toX, toY) and lets go there, pausing between steps so that both ends
/// of a drag answer; runs while the caller's main loop does.
inline std::unique_ptr<test::ChildProcess> dragWithPointer(int fromX, int fromY, int toX, int toY) {
    const auto at = [](int x, int y) {
        return std::vector<std::string>{"mousemove", "--sync", std::to_string(x), std::to_string(y), "sleep", "0.3"};
    };
    std::vector<std::string> argv{"xdotool"};
    const auto add = [&](const std::vector<std::string>& steps) {
        argv.insert(argv.end(), steps.begin(), steps.end());
    };
    add(at(fromX, fromY));
    add({"mousedown", "1", "sleep", "0.3"});
    add(at(fromX + 30, fromY + 20));
    add(at((fromX + toX) / 2, toY));
    add(at(toX - 10, toY));
    add(at(toX, toY));
    add({"mouseup", "1"});
    return std::make_unique<test::ChildProcess>(argv);
}

}  // namespace desktoptest
