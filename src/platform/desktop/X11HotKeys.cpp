/*
 * Provides system-wide hot keys through passive key grabs on the X root window. Registering
 * translates the key and modifiers into X terms, grabs the combination unless it is already held,
 * and records it under a new registration number. A GDK filter on the root window then matches key
 * presses against those records and passes the id to the installed handler. The grabs and the
 * filter are independent: presses reach nobody until a handler is installed, and removing it
 * leaves the grabs in place.
 */
#include "platform/desktop/X11HotKeys.h"

#include "platform/desktop/KeyCodes.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>

namespace plat {
namespace {

// The same correspondence as the desktop back-end's key events: command is
// Super, option is Alt.
unsigned x11Modifiers(unsigned storedMask) {
    // Bits other than these four are dropped. For example, 0x900 becomes `Mod4Mask | Mod1Mask`.
    unsigned modifiers = 0;
    if (storedMask & 0x100) modifiers |= Mod4Mask;
    if (storedMask & 0x200) modifiers |= ShiftMask;
    if (storedMask & 0x800) modifiers |= Mod1Mask;
    if (storedMask & 0x1000) modifiers |= ControlMask;
    return modifiers;
}

// The state of a key event also carries lock and pointer button bits; masking with this keeps them
// from spoiling the comparison.
constexpr unsigned kMatchedModifiers = Mod4Mask | ShiftMask | Mod1Mask | ControlMask;
// Caps Lock, and Num Lock on the usual servers' Mod2.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

struct X11HotKeys::Display {
    GdkDisplay* gdk = nullptr;
    ::Display* x = nullptr;
    ::Window root = 0;
    GdkWindow* rootWindow = nullptr;

    // Gives back the reference taken in `open()`, which keeps the GDK display object alive as long
    // as the service.
    ~Display() { g_object_unref(gdk); }
};

std::unique_ptr<GlobalHotKeyService> X11HotKeys::open() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return nullptr;
    auto display = std::make_unique<Display>();
    display->gdk = GDK_DISPLAY(g_object_ref(gdk));
    display->x = gdk_x11_display_get_xdisplay(gdk);
    display->rootWindow = gdk_screen_get_root_window(gdk_display_get_default_screen(gdk));
    display->root = gdk_x11_window_get_xid(display->rootWindow);
    // The constructor is private, so `make_unique` cannot call it.
    return std::unique_ptr<GlobalHotKeyService>(new X11HotKeys(std::move(display)));
}

X11HotKeys::X11HotKeys(std::unique_ptr<Display> display) : display_(std::move(display)) {}

X11HotKeys::~X11HotKeys() {
    // Grabs and filter are released while `display_` still exists. The filter holds a bare pointer
    // to this object and must not outlive it.
    for (const auto& [registration, held] : grabs_) ungrab(held);
    removeHandler();
    XFlush(display_->x);
}

// Returns false when no registration matches or no handler is set, and the filter then lets the
// event go on to GTK.
bool deliverHotKeyPress(const X11HotKeys& keys, unsigned keycode, unsigned state) {
    const auto id = keys.pressed(keycode, state);
    if (!id || !keys.handler_) return false;
    keys.handler_(*id);
    return true;
}

namespace {

GdkFilterReturn filterPresses(GdkXEvent* native, GdkEvent*, gpointer self) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    const bool delivered =
        deliverHotKeyPress(*static_cast<const X11HotKeys*>(self), event->xkey.keycode, event->xkey.state);
    return delivered ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

void X11HotKeys::installHandler(Handler handler) {
    handler_ = std::move(handler);
    // The filter is added once; installing again only replaces the handler. A second filter would
    // survive the single removal in `removeHandler()`.
    if (!filtering_) gdk_window_add_filter(display_->rootWindow, filterPresses, this);
    filtering_ = true;
}

void X11HotKeys::removeHandler() {
    handler_ = nullptr;
    if (filtering_) gdk_window_remove_filter(display_->rootWindow, filterPresses, this);
    filtering_ = false;
}

std::optional<int> X11HotKeys::pressed(unsigned keycode, unsigned state) const {
    const unsigned modifiers = state & kMatchedModifiers;
    // Registration numbers grow, so walking the map backwards finds the newest match first.
    for (auto it = grabs_.rbegin(); it != grabs_.rend(); ++it) {
        if (it->second.keycode == keycode && it->second.modifiers == modifiers) return it->second.id;
    }
    return std::nullopt;
}

bool X11HotKeys::grab(const Grab& wanted) const {
    // A refused grab arrives as an asynchronous X error, which GDK would treat as fatal outside a
    // trap.
    gdk_x11_display_error_trap_push(display_->gdk);
    // X matches the modifiers of a grab exactly, so without the lock variants the key would go
    // dead while Caps Lock or Num Lock is on.
    for (const unsigned lock : kLockVariants) {
        XGrabKey(display_->x, static_cast<int>(wanted.keycode), wanted.modifiers | lock, display_->root, False,
                 GrabModeAsync, GrabModeAsync);
    }
    // Waits until the server has handled the requests, so that their errors arrive before the trap
    // is popped and its result is read.
    XSync(display_->x, False);
    return gdk_x11_display_error_trap_pop(display_->gdk) == 0;
}

void X11HotKeys::ungrab(const Grab& held) const {
    gdk_x11_display_error_trap_push(display_->gdk);
    for (const unsigned lock : kLockVariants) {
        XUngrabKey(display_->x, static_cast<int>(held.keycode), held.modifiers | lock, display_->root);
    }
    XSync(display_->x, False);
    // Errors are of no interest here: after a partly refused grab, some variants were not held in
    // the first place.
    gdk_x11_display_error_trap_pop_ignored(display_->gdk);
}

std::optional<GlobalHotKeyService::Registration> X11HotKeys::registerHotKey(const HotKeyRequest& request) {
    const KeySym keysym = gdkKeyval(request.code);
    if (keysym == GDK_KEY_VoidSymbol) return std::nullopt;
    const KeyCode keycode = XKeysymToKeycode(display_->x, keysym);
    // Zero means that no key on the current keyboard layout produces this symbol.
    if (keycode == 0) return std::nullopt;
    const Grab wanted{keycode, x11Modifiers(request.mask), request.id};
    // Several registrations may share a combination and need only one grab on the server. The
    // newest gets the presses; once it is unregistered, the one before it does again.
    const bool sameGrabHeld = pressed(wanted.keycode, wanted.modifiers).has_value();
    if (!sameGrabHeld && !grab(wanted)) {
        // Another client holds one of the variants; release the ones granted.
        ungrab(wanted);
        return std::nullopt;
    }
    const Registration registration = next_++;
    grabs_.emplace(registration, wanted);
    return registration;
}

void X11HotKeys::unregister(Registration registration) {
    const auto it = grabs_.find(registration);
    if (it == grabs_.end()) return;
    // Copied because erasing the entry destroys the original. The erase must come before the check
    // below, or the search would find this very registration and the grab would never be released.
    const Grab held = it->second;
    grabs_.erase(it);
    // The combination stays grabbed while another registration still uses it.
    if (!pressed(held.keycode, held.modifiers)) ungrab(held);
}

}  // namespace plat
