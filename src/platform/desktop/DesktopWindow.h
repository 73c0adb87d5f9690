#pragma once

#include "platform/desktop/DesktopCoordinates.h"
#include "platform/desktop/ViewFingerprint.h"
#include "platform/desktop/WindowDamage.h"
#include "platform/graphics/CairoSurface.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/view/Event.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

class View;
class Window;

/// The GtkWindow that shows one model window: a GtkOverlay whose main child
/// is a drawing area the kit's compositor paints, and on top of which web
/// views lie. It follows the model when told (`apply…`) and feeds the
/// window system's input and reports back into the model.
///
/// The kit's drawing goes into a back buffer on the display server that
/// lives as long as the window keeps its size: each draw repaints in it
/// what changed since the last and copies it to the window. Any change
/// of what is drawn repaints all of the buffer, but for an opaque picture
/// swapped for one of its size with nothing else changed (a video's next
/// frame), which repaints the box it was drawn in. A window without web
/// views draws straight into the window system's window, not into a fresh
/// buffer of GTK's per draw: the copy writes each pixel once, so nothing
/// flickers.
///
/// A window whose alpha is 0 stays unmapped while it is ordered in: an X
/// display without a compositor ignores opacity and would show it.
///
/// Thread contract: main thread only. Holds its model window weakly.
class DesktopWindow {
public:
    DesktopWindow(const std::shared_ptr<Window>& window, const DesktopCoordinates& coordinates);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
    GtkOverlay* overlay() const { return GTK_OVERLAY(overlay_); }
    /// The height of what GTK shows: the content without the window
    /// manager's title bar, else the whole frame.
    double shownHeight() const;

    void applyFrame();
    void applyLook();
    void show();
    void hide();
    void iconify();
    void requestFullScreen(bool enter);
    /// From the next motion past the drag threshold while the button is held.
    void beginMoveDrag(const Event& press);
    /// Queues a draw of what changed in the tree since the last look, or
    /// of all of it while something animates; places the web views in it.
    /// An unmapped window's pages that were never placed are sized in
    /// their off-screen windows instead.
    void refresh();

private:
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer self);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean onCrossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
    static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static void onRealize(GtkWidget*, gpointer self);

    /// Maps the window when it is ordered in and not fully transparent,
    /// unmaps it otherwise.
    void applyMapping();
    /// WebKit lays a page out, and reports its first paint, at the size of
    /// its widget: a page held off screen until it paints must have the
    /// size it will show at, not the one its view was made with.
    void sizeOffScreenPages(Window& window);
    void send(Event event, double x, double y, std::uint32_t timeMs);
    /// Looks at the model again and adds what changed since the last look
    /// to what the back buffer lacks; `visit` sees every view.
    WindowDamage lookAgain(Window& window, const std::function<void(View&)>& visit = {});
    /// Brings the back buffer up to date with the model: made anew, and
    /// wholly painted, when the window's size or opacity changed. Answers
    /// what it painted.
    WindowDamage paintBackBuffer(Window& window);
    /// Has GTK draw `damage` of the drawing area.
    void queueDraw(const WindowDamage& damage);
    void applyInputShape();
    bool decoratedByWindowManager() const;
    /// A fixed-size window that may go full screen: window managers read a
    /// maximum size as "cannot be resized" and then refuse it full screen,
    /// so it gives them none and holds its size itself outside full screen.
    bool holdsItsOwnSize() const;
    /// A framed window that cannot be resized (no resizable style, or equal
    /// minimum and maximum sizes) and does not hold its own size: GTK shows
    /// it at its model's size alone, and the window manager offers no resize.
    bool hasFixedSize() const;
    /// The size limits the window manager enforces; a fixed-size window's
    /// are its current size, so they follow every change of its frame.
    void applySizeHints();
    /// A fixed-size window that cannot be miniaturised: a dialog to the
    /// window manager, which may only move and close it.
    bool isDialog() const;
    /// What the window manager may do with a framed window (the Motif
    /// functions): a fixed-size one that cannot be miniaturised may only be
    /// moved and, when closable, closed. Needs the window realised.
    void applyFunctions();
    /// Gives the window its model's size back after the window manager
    /// resized it outside full screen.
    void holdSizeSoon();

    std::weak_ptr<Window> model_;
    const DesktopCoordinates coordinates_;
    GtkWidget* window_;
    GtkWidget* overlay_;
    GtkWidget* area_;
    /// The frame the window system last reported.
    std::optional<Rect> configured_;
    guint holdSource_ = 0;
    /// The model as last looked at, and room for the next look.
    TreeLook look_;
    TreeLook nextLook_;
    /// Where the pictures were drawn when the back buffer was last painted.
    std::vector<DrawnPicture> drawnPictures_;
    struct BackBuffer {
        CairoSurface surface;
        int width = 0;
        int height = 0;
    };
    /// Nothing while the window is not shown.
    BackBuffer backBuffer_;
    /// What of the back buffer no longer shows the model.
    WindowDamage stale_;
    bool orderedIn_ = false;
    /// The Motif functions were narrowed from GTK's default (all).
    bool functionsNarrowed_ = false;
    // Click counting of the window system's presses.
    std::uint32_t lastPressTime_ = 0;
    unsigned lastPressButton_ = 0;
    double lastPressX_ = 0;
    double lastPressY_ = 0;
    int clickCount_ = 0;
    // Where the pointer last was, for the deltas of drag events.
    double lastPointerX_ = 0;
    double lastPointerY_ = 0;
    bool scrolling_ = false;
    /// A press asked to drag the window: the drag starts once the pointer
    /// has moved past the threshold, so that a plain click still releases
    /// in the window.
    bool moveDragPending_ = false;
};

}  // namespace plat
