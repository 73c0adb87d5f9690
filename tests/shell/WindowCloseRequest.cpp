/*
 * Opens its own short-lived connection to the default X display, asks the given window to close
 * itself by a client message, and disconnects on return.
 */
#include "WindowCloseRequest.h"

#include <X11/Xlib.h>

#include <memory>

namespace test {

bool requestWindowClose(const std::string& id) {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) return false;
    // Base 16 takes the id with or without 0x; text that is no number makes stoul throw.
    const auto window = static_cast<Window>(std::stoul(id, nullptr, 16));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
    return true;
}

}  // namespace test
