/*
 * Joins one kit Window to a GTK top-level: the model's frame, look and limits go out to GTK, and
 * GTK's signals come back as kit events or as changes to the model. The model is held weakly, so
 * methods that need it lock it first and give up once it is gone. Drawing goes through a back
 * buffer: refresh compares the view tree with the last look and queues the damage, then onDraw
 * repaints the stale part of the buffer and copies it to the window. Web pages are GTK widgets
 * above the drawing area, placed during refresh. The model's y grows upward and GTK's downward, so
 * positions are flipped using shownHeight, which leaves out a title bar drawn by the window
 * manager.
 */
#include "platform/desktop/DesktopWindow.h"

#include "platform/desktop/DesktopWebView.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/ViewFingerprint.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewRenderer.h"
#include "platform/view/Window.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace plat {

namespace {

// Walks the tree depth first, parents before children, and does not skip hidden views: a page in a
// hidden branch must still be detached or sized.
void forEachPage(View& view, const std::function<void(DesktopWebView&)>& visit) {
    if (auto* web = dynamic_cast<DesktopWebView*>(&view)) visit(*web);
    for (const auto& sub : view.subviews()) forEachPage(*sub, visit);
}

// Super and Meta both count as Command, since keyboards and layouts differ in which of the two
// they report. State bits without a kit counterpart, such as Caps Lock or the held mouse buttons,
// are dropped.
unsigned modifierFlags(guint state) {
    unsigned flags = 0;
    if (state & GDK_SHIFT_MASK) flags |= kShiftKeyMask;
    if (state & GDK_CONTROL_MASK) flags |= kControlKeyMask;
    if (state & GDK_MOD1_MASK) flags |= kOptionKeyMask;
    if (state & (GDK_SUPER_MASK | GDK_META_MASK)) flags |= kCommandKeyMask;
    return flags;
}

constexpr int kLevelKeptAbove = kFloatingWindowLevel;
// Scales GDK's smooth scroll steps to points: a delta of 1.5 becomes 15 points.
constexpr double kPointsPerScrollStep = 10;

}  // namespace

// Builds the widget tree with the drawing area as the overlay's base child, so pages added to the
// overlay lie above it. The top-level itself is not shown here; applyMapping decides that from
// orderedIn_ and the alpha value.
DesktopWindow::DesktopWindow(const std::shared_ptr<Window>& window, const DesktopCoordinates& coordinates)
    : model_(window),
      coordinates_(coordinates),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      overlay_(gtk_overlay_new()),
      area_(gtk_drawing_area_new()) {
    gtk_container_add(GTK_CONTAINER(overlay_), area_);
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    // Lets onButton move the keyboard focus here, away from a web page.
    gtk_widget_set_can_focus(area_, TRUE);
    // GDK delivers only the events a widget's mask asks for. Without the smooth scroll bit,
    // touchpads would arrive as whole steps instead of fine deltas.
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                     GDK_LEAVE_NOTIFY_MASK);
    gtk_widget_add_events(window_,
                          GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(onButton), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(onButton), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(area_, "enter-notify-event", G_CALLBACK(onCrossing), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(onCrossing), this);
    g_signal_connect(area_, "scroll-event", G_CALLBACK(onScroll), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocus), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocus), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(onKey), this);
    g_signal_connect(window_, "realize", G_CALLBACK(onRealize), this);
    // The drawing area paints every pixel of the window: the window's own
    // background would only be painted over.
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_widget_show(overlay_);
    gtk_widget_show(area_);
    applyLook();
    applyFrame();
}

// Cuts each path back to this object before the widgets go: the idle source and the signal
// handlers carry a raw pointer to it, and destroying the window would otherwise still emit signals
// into it.
DesktopWindow::~DesktopWindow() {
    if (holdSource_) g_source_remove(holdSource_);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(area_, this);
    // Web views belong to their own objects: take them out before the
    // window goes, so destroying it does not destroy them.
    if (const auto window = model_.lock()) {
        forEachPage(*window->frameView(), [](DesktopWebView& web) { web.detach(); });
    }
    gtk_widget_destroy(window_);
}

// True for a window of one size that may nevertheless go full screen, such as minimum and maximum
// both 800 by 600. Telling the window manager that the size is fixed could make it refuse full
// screen, so applySizeHints leaves the maximum out and holdSizeSoon puts the size back instead.
bool DesktopWindow::holdsItsOwnSize() const {
    const auto window = model_.lock();
    if (!window || !window->allowsFullScreen()) return false;
    const Size& min = window->minSize();
    const Size& max = window->maxSize();
    return max.width <= min.width && max.height <= min.height;
}

// Queues at most one idle check; holdSource_ is nonzero while it waits. Further configure events
// in that time need no source of their own, because the check reads configured_ only when it runs.
void DesktopWindow::holdSizeSoon() {
    if (holdSource_ || !holdsItsOwnSize()) return;
    // Not at once: a window manager that fills the screen may report the new
    // size before the full-screen state that explains it.
    holdSource_ = g_idle_add(
        [](gpointer data) {
            auto* self = static_cast<DesktopWindow*>(data);
            // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; the
            // destructor would otherwise try to remove a source that no longer exists.
            self->holdSource_ = 0;
            const auto window = self->model_.lock();
            GdkWindow* gdk = gtk_widget_get_window(self->window_);
            // configured_ holds the size the window system last reported, with the title bar added
            // back, so it compares directly with the model's frame. They differ when the model did
            // not take the reported size.
            if (window && gdk && !window->isFullScreen() && self->configured_ &&
                self->configured_->size != window->frame().size) {
                // To the window system directly: GTK asks again only for a
                // size other than the one it last asked for, and the window
                // manager's change was not its own.
                gdk_window_resize(gdk, static_cast<int>(std::lround(window->frame().width())),
                                  static_cast<int>(std::lround(self->shownHeight())));
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

// Fixed in GTK's sense: the window manager decorates the window, and either the style lacks the
// resizable bit or the limits leave no room. Windows that hold their own size are excluded and
// stay resizable for GTK.
bool DesktopWindow::hasFixedSize() const {
    const auto window = model_.lock();
    if (!window || !decoratedByWindowManager() || holdsItsOwnSize()) return false;
    const Size& min = window->minSize();
    const Size& max = window->maxSize();
    return !(window->styleMask() & kWindowStyleResizable) || (max.width <= min.width && max.height <= min.height);
}

// Limits in the model include the title bar, while GTK's hints cover only the content. With a
// frame 628 high and 600 shown, chrome is 28, so a minimum height of 428 becomes a hint of 400.
void DesktopWindow::applySizeHints() {
    const auto window = model_.lock();
    if (!window) return;
    const bool fixed = hasFixedSize();
    GdkGeometry hints{};
    if (fixed) {
        // A fixed window is pinned to its present size, not to its limits, so the hints go out of
        // date whenever the model's frame changes. That is why applyFrame sets them again before
        // it resizes.
        hints.min_width = hints.max_width = static_cast<int>(std::lround(window->frame().width()));
        hints.min_height = hints.max_height = static_cast<int>(std::lround(shownHeight()));
    } else {
        const double chrome = window->frame().height() - shownHeight();
        hints.min_width = static_cast<int>(window->minSize().width);
        // A minimum smaller than the title bar would turn negative here.
        hints.min_height = static_cast<int>(std::max(0.0, window->minSize().height - chrome));
        // The cap comes before the cast: a model without a practical limit may hold a width far
        // beyond what an int can take, and converting that would be undefined.
        hints.max_width = static_cast<int>(std::min(window->maxSize().width, 32767.0));
        hints.max_height = static_cast<int>(std::min(window->maxSize().height - chrome, 32767.0));
    }
    gtk_window_set_geometry_hints(
        gtkWindow(), nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | (holdsItsOwnSize() ? 0 : GDK_HINT_MAX_SIZE)));
    gtk_window_set_resizable(gtkWindow(), !fixed);
}

// A fixed window that cannot be miniaturized counts as a dialog, which narrows its window manager
// functions and sets its type hint.
bool DesktopWindow::isDialog() const {
    const auto window = model_.lock();
    return window && hasFixedSize() && !(window->styleMask() & kWindowStyleMiniaturizable);
}

// Needs the GdkWindow, which exists only once the widget is realized; earlier calls return, and
// onRealize calls again. Dialogs are left with moving and, if closable, closing.
void DesktopWindow::applyFunctions() {
    const auto window = model_.lock();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!window || !gdk) return;
    const unsigned style = window->styleMask();
    const bool narrow = isDialog();
    if (narrow) {
        gdk_window_set_functions(
            gdk, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | ((style & kWindowStyleClosable) ? GDK_FUNC_CLOSE : 0)));
    } else if (functionsNarrowed_) {
        // Reached only after an earlier narrowing, so a window that was never a dialog keeps the
        // window manager's defaults untouched.
        gdk_window_set_functions(gdk, GDK_FUNC_ALL);
    }
    functionsNarrowed_ = narrow;
}

// A titled window whose content fills the whole frame draws its own title area, so it gets no
// decoration from the window manager.
bool DesktopWindow::decoratedByWindowManager() const {
    const auto window = model_.lock();
    if (!window) return false;
    const unsigned style = window->styleMask();
    return (style & kWindowStyleTitled) && !(style & kWindowStyleFullSizeContentView);
}

// The height of the drawing area as the model sees it, and the base for every flip between the two
// y directions. It is the content height under a window manager's title bar and the full frame
// height otherwise; without a model it is 0.
double DesktopWindow::shownHeight() const {
    const auto window = model_.lock();
    if (!window) return 0;
    return decoratedByWindowManager() ? window->contentRect().height() : window->frame().height();
}

void DesktopWindow::applyFrame() {
    const auto window = model_.lock();
    if (!window) return;
    const Rect& frame = window->frame();
    // Keeps the frame's origin and shortens only the height: the origin is the bottom left corner,
    // so the title bar comes off the top.
    const Rect shown{frame.origin, {frame.width(), shownHeight()}};
    // Must precede the resize, as the hints still pin a fixed window to its former size and GTK
    // would hold it there.
    if (hasFixedSize()) applySizeHints();
    const Point topLeft = coordinates_.gdkTopLeft(shown);
    gtk_window_move(gtkWindow(), static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)));
    // GTK rejects a width or height of 0, so an empty frame still asks for one pixel.
    gtk_window_resize(gtkWindow(), std::max(1, static_cast<int>(std::lround(shown.width()))),
                      std::max(1, static_cast<int>(std::lround(shown.height()))));
}

void DesktopWindow::applyLook() {
    const auto window = model_.lock();
    if (!window) return;
    gtk_window_set_title(gtkWindow(), window->title().c_str());
    gtk_window_set_decorated(gtkWindow(), decoratedByWindowManager());
    // A widget's visual can be set only before it is realized, so this has to come before
    // applyMapping, which may realize the window. A window that turns translucent later keeps the
    // visual it has.
    if (!gtk_widget_get_realized(window_) && !window->isOpaque()) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
            gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_opacity(window_, window->alphaValue());
    applyMapping();
    applySizeHints();
    applyFunctions();
    // Window managers that pass over the Motif functions still read the
    // type; it counts once the window is mapped again.
    gtk_window_set_type_hint(gtkWindow(), isDialog() ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_keep_above(gtkWindow(), window->level() >= kLevelKeptAbove);
    gtk_window_set_skip_taskbar_hint(gtkWindow(), window->level() >= kStatusWindowLevel);

    auto& app = Application::shared();
    GtkWindow* transientFor = nullptr;
    // A modal window goes above the current key window, which takes precedence over its parent. If
    // the modal window is itself key, or no window is, the parent stays.
    const bool modal = app.modalWindow() == window;
    if (const auto parent = window->parentWindow()) transientFor = DesktopWindowSystem::gtkWindowOf(*parent);
    if (modal) {
        if (const auto key = app.keyWindow(); key && key != window)
            transientFor = DesktopWindowSystem::gtkWindowOf(*key);
    }
    gtk_window_set_modal(gtkWindow(), modal);
    gtk_window_set_transient_for(gtkWindow(), transientFor);
    applyInputShape();
}

// Like applyFunctions, this waits for the GdkWindow and is repeated from onRealize.
void DesktopWindow::applyInputShape() {
    const auto window = model_.lock();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!window || !gdk) return;
    if (window->ignoresMouseEvents()) {
        // The region that still takes events, in GDK's top-down space.
        cairo_region_t* kept = cairo_region_create();
        // Without a region the set stays empty, and the pointer reaches whatever lies behind the
        // window.
        if (const auto& region = window->mouseEventRegion()) {
            // The region's upper edge in the model becomes its top row: with 600 shown and a
            // region from y 20 to 60, top is 540.
            const double top = DesktopCoordinates::flipped(region->minX(), region->maxY(), shownHeight()).y;
            const cairo_rectangle_int_t area{
                static_cast<int>(std::floor(region->minX())), static_cast<int>(std::floor(top)),
                static_cast<int>(std::ceil(region->width())), static_cast<int>(std::ceil(region->height()))};
            cairo_region_union_rectangle(kept, &area);
        }
        gdk_window_input_shape_combine_region(gdk, kept, 0, 0);
        cairo_region_destroy(kept);
    } else {
        // A null region removes the shape, so the whole window takes events again.
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
}

// Records the wish to be on screen before acting on it. A window with alpha 0 stays unmapped here;
// applyLook maps it once its alpha rises above 0.
void DesktopWindow::show() {
    orderedIn_ = true;
    // The startup id has to be set before the window is presented, so the window manager can tie
    // the new window to the user's action and give it the focus.
    if (const std::string token = Application::shared().takeActivationToken(); !token.empty()) {
        gtk_window_set_startup_id(gtkWindow(), token.c_str());
    }
    if (gtk_widget_get_visible(window_)) gtk_window_present(gtkWindow());
    else applyMapping();
}

void DesktopWindow::hide() {
    // Cleared so that a later applyLook does not map the window again.
    orderedIn_ = false;
    gtk_widget_hide(window_);
}

// Keeps GTK's visibility equal to orderedIn_ combined with an alpha above 0. A fully transparent
// window is unmapped rather than left in front to catch clicks. The early return keeps repeated
// calls from raising the window again.
void DesktopWindow::applyMapping() {
    const auto window = model_.lock();
    const bool shown = orderedIn_ && window && window->alphaValue() > 0;
    if (shown == static_cast<bool>(gtk_widget_get_visible(window_))) return;
    if (!shown) {
        gtk_widget_hide(window_);
        return;
    }
    gtk_widget_show(window_);
    // GTK passes an opacity set before the window was realized on to no X
    // window: without this a fade-in would show fully opaque from the start.
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_set_opacity(gdk, window->alphaValue());
    gtk_window_present(gtkWindow());
}

void DesktopWindow::iconify() {
    orderedIn_ = true;
    gtk_widget_show(window_);
    gtk_window_iconify(gtkWindow());
}

// Only asks the window manager. The model learns the outcome from onWindowState, which also hears
// of changes the user makes by other means.
void DesktopWindow::requestFullScreen(bool enter) {
    if (enter) gtk_window_fullscreen(gtkWindow());
    else gtk_window_unfullscreen(gtkWindow());
}

// Only arms the move; onMotion starts it once the pointer has gone past the drag threshold, so a
// plain click on a draggable spot stays a click.
void DesktopWindow::beginMoveDrag(const Event& /*press*/) { moveDragPending_ = true; }

// A hidden window gives up its buffer and only sizes its pages. A visible one looks at the tree
// once, placing pages along the way, and queues just what changed.
void DesktopWindow::refresh() {
    const auto window = model_.lock();
    if (!window) return;
    if (!gtk_widget_get_visible(window_)) {
        // Whatever changes while hidden, the first draw once shown paints
        // all of a buffer made then.
        backBuffer_ = {};
        sizeOffScreenPages(*window);
        return;
    }
    // One reference for the visitor: a std::function holds that much
    // without allocating, every pass.
    struct Pass {
        DesktopWindow& window;
        const double height;
        bool hasPages = false;
    } pass{*this, shownHeight()};
    const WindowDamage damage = lookAgain(*window, [&pass](View& view) {
        auto* web = dynamic_cast<DesktopWebView*>(&view);
        if (!web) return;
        pass.hasPages = true;
        // The page's top edge is maxY in the model, so that corner is the one flipped into the
        // overlay's top-left space.
        const Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
        web->place(pass.window.overlay(),
                   {DesktopCoordinates::flipped(inWindow.minX(), inWindow.maxY(), pass.height), inWindow.size},
                   !view.isHiddenOrHasHiddenAncestor());
    });
    // Pages draw themselves after the kit's drawing: straight into the
    // window, they would flicker over what lies beneath them. GTK's buffer
    // per draw keeps them steady; a window without pages needs none.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(window_, pass.hasPages);
    G_GNUC_END_IGNORE_DEPRECATIONS
    queueDraw(damage);
}

// Takes a new look at the tree, calling visit for its views, and returns how it differs from the
// previous one. The damage is also added to stale_: the return value tells GTK what to ask for,
// while stale_ tells paintBackBuffer what to repaint, even if several looks pass before a draw.
WindowDamage DesktopWindow::lookAgain(Window& window, const std::function<void(View&)>& visit) {
    nextLook_.take(*window.frameView(), visit);
    std::uint64_t& fingerprint = nextLook_.fingerprint;
    // The height and background belong to the window rather than to a view, so they are mixed in
    // by hand; without them a new background colour would go unnoticed.
    mixFingerprint(fingerprint, shownHeight());
    const Color& background = window.backgroundColor();
    for (const double channel : {background.red, background.green, background.blue, background.alpha})
        mixFingerprint(fingerprint, channel);
    mixFingerprint(fingerprint, std::uint64_t{window.isOpaque()});
    // An animation shows what no model property tells yet.
    const WindowDamage damage =
        AnimationTimer::shared().isRunning() ? WindowDamage::whole() : damageBetween(look_, nextLook_, drawnPictures_);
    // Swapped only after the comparison, so look_ is again the latest state, ready for the next
    // call.
    std::swap(look_, nextLook_);
    stale_.add(damage);
    return damage;
}

// Damage is in the drawing area's own top-down coordinates, the same space paintBackBuffer clips
// in before it flips.
void DesktopWindow::queueDraw(const WindowDamage& damage) {
    if (damage.extent == WindowDamage::Extent::None) return;
    const Rect whole{0, 0, static_cast<double>(gtk_widget_get_allocated_width(area_)),
                     static_cast<double>(gtk_widget_get_allocated_height(area_))};
    const Rect r = damage.area.intersection(whole);
    // GTK queues all of a widget without allocating, a part of it not.
    if (damage.extent == WindowDamage::Extent::Whole || r == whole) {
        gtk_widget_queue_draw(area_);
        return;
    }
    // Damage wholly outside the area needs no draw; it stays in stale_ all the same.
    if (r.isEmpty()) return;
    gtk_widget_queue_draw_area(area_, static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(r.minY())),
                               static_cast<int>(std::ceil(r.width())), static_cast<int>(std::ceil(r.height())));
}

// Keeps pages laid out at their views' size while the window is hidden, so they do not have to be
// laid out anew when it first shows.
void DesktopWindow::sizeOffScreenPages(Window& window) {
    forEachPage(*window.frameView(),
                [](DesktopWebView& web) { web.sizeOffScreen(web.convertRectToView(web.bounds(), nullptr).size); });
}

// Brings the buffer up to date, then copies it. Returning TRUE ends GTK's handling of the draw for
// this widget.
gboolean DesktopWindow::onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    const auto window = self->model_.lock();
    if (!window) return FALSE;
    // The model may have changed since the last look, and the display pass
    // clears the marks that tell of changes no property shows.
    self->lookAgain(*window);
    window->displayIfNeeded();
    // Displaying may itself change the tree, so a second look adds that to the damage before
    // painting.
    self->lookAgain(*window);
    const WindowDamage painted = self->paintBackBuffer(*window);
    if (!self->backBuffer_.surface) return TRUE;
    // As much as the window system asks for, which may be more than what
    // changed: a window shown again, or uncovered.
    cairo_save(cr);
    // SOURCE replaces the pixels together with their alpha; blending would leave old content
    // showing through a translucent window.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, self->backBuffer_.surface.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // Or less: what changed since GTK was told shows in the next draw.
    if (painted.extent != WindowDamage::Extent::None) {
        // The clip is the part GTK lets this draw reach. If it spans 0 to 50 and the buffer
        // changed from 40 to 80, the rest is in the buffer but not on screen, so it is queued. The
        // next draw finds nothing stale unless something changed again, so this does not repeat by
        // itself.
        double left = 0, top = 0, right = 0, bottom = 0;
        cairo_clip_extents(cr, &left, &top, &right, &bottom);
        const Rect asked = Rect::spanning({left, top}, {right, bottom});
        const Rect whole{0, 0, static_cast<double>(self->backBuffer_.width),
                         static_cast<double>(self->backBuffer_.height)};
        const Rect shown = painted.extent == WindowDamage::Extent::Whole ? whole : painted.area.intersection(whole);
        if (shown.intersection(asked) != shown) self->queueDraw(painted);
    }
    return TRUE;
}

// Repaints the stale part of the buffer and returns what it painted, or nothing if the buffer was
// current or cannot be made yet.
WindowDamage DesktopWindow::paintBackBuffer(Window& window) {
    const int width = std::max(1, gtk_widget_get_allocated_width(area_));
    const int height = std::max(1, gtk_widget_get_allocated_height(area_));
    const cairo_content_t content = window.isOpaque() ? CAIRO_CONTENT_COLOR : CAIRO_CONTENT_COLOR_ALPHA;
    BackBuffer& back = backBuffer_;
    // A new size, or a switch between opaque and translucent, needs a new surface. It starts
    // without content, so everything is marked stale.
    if (!back.surface || back.width != width || back.height != height ||
        cairo_surface_get_content(back.surface.get()) != content) {
        GdkWindow* gdk = gtk_widget_get_window(area_);
        if (!gdk) return {};
        back = {CairoSurface(gdk_window_create_similar_surface(gdk, content, width, height)), width, height};
        stale_ = WindowDamage::whole();
    }
    if (stale_.extent == WindowDamage::Extent::None) return {};
    // Takes the damage and resets it in one step, so the same area is not painted again on the
    // next draw.
    const WindowDamage painted = std::exchange(stale_, {});
    const Cairo cr(cairo_create(back.surface.get()));
    // The clip is set before the flip below, since the damage is in top-down coordinates.
    if (painted.extent == WindowDamage::Extent::Area) {
        const Rect& r = painted.area;
        cairo_rectangle(cr.get(), r.minX(), r.minY(), r.width(), r.height());
        cairo_clip(cr.get());
    }
    const Color& background = window.backgroundColor();
    // The background must replace what the buffer held: painted over it, a half-transparent colour
    // would grow denser with each repaint.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    if (window.isOpaque()) cairo_set_source_rgb(cr.get(), background.red, background.green, background.blue);
    else cairo_set_source_rgba(cr.get(), background.red, background.green, background.blue, background.alpha);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    // Turns the y axis around for the views: with 600 shown, model y 0 lands on row 600 and model
    // y 600 on row 0.
    cairo_translate(cr.get(), 0, shownHeight());
    cairo_scale(cr.get(), 1, -1);
    // Every picture is noted, drawn or clipped away: the next swap of any
    // of them repaints its whole box.
    const PictureRecording recording(drawnPictures_);
    renderViewInSuperview(cr.get(), *window.frameView());
    return painted;
}

gboolean DesktopWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // The model decides; GTK never destroys the window itself.
    if (const auto window = static_cast<DesktopWindow*>(data)->model_.lock()) window->performClose();
    return TRUE;
}

// Takes over position and size from the window system. It returns FALSE because GtkWindow's own
// handler must still run to lay out the children.
gboolean DesktopWindow::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    const auto window = self->model_.lock();
    if (!window) return FALSE;
    // Read before the model changes. The event covers only the content, so an event 600 high under
    // a title bar of 28 gives a frame 628 high.
    const double chrome = window->frame().height() - self->shownHeight();
    const Size shown{static_cast<double>(event->width), static_cast<double>(event->height)};
    const Rect kit = self->coordinates_.kitRect(event->x, event->y, shown);
    // Keeps what the system reported even if the model settles on another frame; holdSizeSoon and
    // onWindowState need the report itself.
    self->configured_ = Rect{kit.origin, {shown.width, shown.height + chrome}};
    window->systemDidChangeFrame(*self->configured_);
    self->holdSizeSoon();
    return FALSE;
}

gboolean DesktopWindow::onFocus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    const auto window = static_cast<DesktopWindow*>(data)->model_.lock();
    if (!window) return FALSE;
    if (event->in) {
        window->makeKeyWindow();
        window->makeMainWindow();
        Application::shared().becomeActive();
    } else {
        // Only the key state is given up here; losing the focus does not change which window is
        // main.
        window->resignKeyWindow();
    }
    return FALSE;
}

gboolean DesktopWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    const auto window = self->model_.lock();
    // Other state changes, such as minimizing or maximizing, are left alone.
    if (!window || !(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
    const bool fullScreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    window->systemDidChangeFullScreen(fullScreen);
    // The screen's size may have come first, while the window's limits
    // still held it back.
    if (fullScreen && self->configured_) window->systemDidChangeFrame(*self->configured_);
    return FALSE;
}

// Realizing creates the GdkWindow, so what had to wait for it is applied now.
void DesktopWindow::onRealize(GtkWidget*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->applyInputShape();
    self->applyFunctions();
}

// Common exit for pointer events: fills in window, flipped position and time, with GDK's
// milliseconds turned into seconds, so 12500 becomes 12.5.
void DesktopWindow::send(Event event, double x, double y, std::uint32_t timeMs) {
    const auto window = model_.lock();
    if (!window) return;
    event.window = window;
    event.locationInWindow = DesktopCoordinates::flipped(x, y, shownHeight());
    event.timestamp = timeMs / 1000.0;
    // Set before dispatch, so a handler that asks for the pointer's location gets the one of this
    // event.
    setPointerLocation(window->convertPointToScreen(event.locationInWindow));
    window->sendEvent(event);
}

gboolean DesktopWindow::onButton(GtkWidget* widget, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // GTK adds its own double- and triple-press events after the plain
    // ones; counting the plain ones gives one count per press and release.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    if (e->button != 1 && e->button != 3) return FALSE;
    const bool left = e->button == 1;
    if (e->type == GDK_BUTTON_RELEASE) self->moveDragPending_ = false;
    if (e->type == GDK_BUTTON_PRESS) {
        // A new press disarms an old move. This must come before send, since handling the press
        // may call beginMoveDrag and arm it again.
        self->moveDragPending_ = false;
        const gint doubleTime = DesktopWindowSystem::doubleClickMilliseconds();
        gint distance = 5;
        g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-distance", &distance, nullptr);
        // A press continues the series if it is the same button, soon enough and close enough.
        // With a limit of 400 ms, presses at 1000, 1300 and 1600 on one spot count 1, 2 and 3,
        // because time is measured from the previous press; one at 2100 starts again at 1.
        const bool again = e->button == self->lastPressButton_ && e->time - self->lastPressTime_ <= guint(doubleTime) &&
                           std::abs(e->x - self->lastPressX_) <= distance &&
                           std::abs(e->y - self->lastPressY_) <= distance;
        self->clickCount_ = again ? self->clickCount_ + 1 : 1;
        self->lastPressTime_ = e->time;
        self->lastPressButton_ = e->button;
        self->lastPressX_ = e->x;
        self->lastPressY_ = e->y;
        gtk_widget_grab_focus(widget);
        // The first drag's delta is measured from the press, not from wherever the pointer last
        // moved.
        self->lastPointerX_ = e->x;
        self->lastPointerY_ = e->y;
    }
    Event event;
    event.type = e->type == GDK_BUTTON_PRESS ? (left ? EventType::LeftMouseDown : EventType::RightMouseDown)
                                             : (left ? EventType::LeftMouseUp : EventType::RightMouseUp);
    // A release carries the count of the press before it.
    event.clickCount = self->clickCount_;
    event.modifierFlags = modifierFlags(e->state);
    self->send(event, e->x, e->y, e->time);
    return TRUE;
}

gboolean DesktopWindow::onMotion(GtkWidget* widget, GdkEventMotion* e, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // The button must still be down, as the window manager's move follows a held button.
    if (self->moveDragPending_ && (e->state & GDK_BUTTON1_MASK)) {
        gint threshold = 8;
        g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
        if (std::hypot(e->x - self->lastPressX_, e->y - self->lastPressY_) > threshold) {
            // Disarmed first, so one press starts one move only.
            self->moveDragPending_ = false;
            gtk_window_begin_move_drag(self->gtkWindow(), 1, static_cast<int>(e->x_root), static_cast<int>(e->y_root),
                                       e->time);
        }
    }
    Event event;
    // With both buttons held, the left one decides the type.
    event.type = (e->state & GDK_BUTTON1_MASK)   ? EventType::LeftMouseDragged
                 : (e->state & GDK_BUTTON3_MASK) ? EventType::RightMouseDragged
                                                 : EventType::MouseMoved;
    event.modifierFlags = modifierFlags(e->state);
    // A drag's deltas grow downward, as the window system's rows do.
    event.deltaX = e->x - self->lastPointerX_;
    event.deltaY = e->y - self->lastPointerY_;
    self->lastPointerX_ = e->x;
    self->lastPointerY_ = e->y;
    self->send(event, e->x, e->y, e->time);
    return TRUE;
}

gboolean DesktopWindow::onCrossing(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    const auto window = self->model_.lock();
    if (!window) return FALSE;
    // Leaving tells the tracking areas the pointer is nowhere in the window.
    const Point at =
        e->type == GDK_ENTER_NOTIFY ? DesktopCoordinates::flipped(e->x, e->y, self->shownHeight()) : Point{-1e6, -1e6};
    // Only the tracking areas are told; no event goes through send.
    window->trackPointer(at);
    return FALSE;
}

gboolean DesktopWindow::onScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    Event event;
    event.type = EventType::ScrollWheel;
    event.modifierFlags = modifierFlags(e->state);
    GdkDevice* source = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(e));
    // A mouse may deliver smooth events too, so the source device decides, not the direction
    // alone.
    const bool wheel =
        e->direction != GDK_SCROLL_SMOOTH || (source && gdk_device_get_source(source) == GDK_SOURCE_MOUSE);
    if (wheel) {
        double dx = 0;
        double dy = 0;
        switch (e->direction) {
            case GDK_SCROLL_UP: dy = 1; break;
            case GDK_SCROLL_DOWN: dy = -1; break;
            case GDK_SCROLL_LEFT: dx = 1; break;
            case GDK_SCROLL_RIGHT: dx = -1; break;
            case GDK_SCROLL_SMOOTH:
                // GDK's deltas are positive downward and to the right, the kit's upward and to the
                // left. A smooth delta_y of -1 thus gives the same 1 as GDK_SCROLL_UP.
                dx = -e->delta_x;
                dy = -e->delta_y;
                break;
        }
        // Wheel clicks are line steps, without phases.
        event.deltaX = event.scrollingDeltaX = dx;
        event.deltaY = event.scrollingDeltaY = dy;
    } else if (e->is_stop) {
        // The stop event closes the gesture without deltas. Clearing scrolling_ makes the next
        // touch start with Began again.
        event.phase = kEventPhaseEnded;
        self->scrolling_ = false;
    } else {
        // The first event of a gesture is Began, later ones Changed. A delta_y of 0.5 then gives a
        // scrollingDeltaY of -5 points and a deltaY of -0.5 steps.
        event.phase = self->scrolling_ ? kEventPhaseChanged : kEventPhaseBegan;
        self->scrolling_ = true;
        event.hasPreciseScrollingDeltas = true;
        event.scrollingDeltaX = -e->delta_x * kPointsPerScrollStep;
        event.scrollingDeltaY = -e->delta_y * kPointsPerScrollStep;
        event.deltaX = -e->delta_x;
        event.deltaY = -e->delta_y;
    }
    self->send(event, e->x, e->y, e->time);
    return TRUE;
}

gboolean DesktopWindow::onKey(GtkWidget* widget, GdkEventKey* e, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    const auto window = self->model_.lock();
    if (!window) return FALSE;
    // Looks up the key as if no modifier were held, so the key code names the key and not the
    // character: on a US layout Shift+1 has the code of the 1 key, while characters holds an
    // exclamation mark.
    guint unshifted = e->keyval;
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), e->hardware_keycode,
                                        static_cast<GdkModifierType>(0), e->group, &unshifted, nullptr, nullptr,
                                        nullptr);
    Event event;
    event.type = e->type == GDK_KEY_PRESS ? EventType::KeyDown : EventType::KeyUp;
    event.window = window;
    event.keyCode = virtualKeyCode(gdk_keyval_to_lower(unshifted));
    event.modifierFlags = modifierFlags(e->state);
    // Keys that stand for no character, such as the arrows, leave characters empty.
    if (const gunichar c = gdk_keyval_to_unicode(e->keyval)) {
        // g_unichar_to_utf8 writes at most 6 bytes and no terminator; the length it returns bounds
        // the string.
        gchar utf8[8] = {};
        event.characters.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
    }
    event.timestamp = e->time / 1000.0;
    // A focused web page gets every key the main menu does not claim: the
    // menu's key equivalents and the local hot keys work wherever the focus is.
    if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget)); focus && DesktopWebView::isWebWidget(focus)) {
        const auto& menu = Application::shared().mainMenu();
        // FALSE passes the key on to GtkWindow's own handler, which hands it to the focused page;
        // TRUE keeps it from the page.
        return menu && menu->performKeyEquivalent(event);
    }
    // Without a focused page the kit takes the key, and TRUE keeps GTK's own key bindings and
    // focus movement out of it.
    window->sendEvent(event);
    return TRUE;
}

}  // namespace plat
