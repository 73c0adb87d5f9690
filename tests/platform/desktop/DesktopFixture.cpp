// Apart from the tests: X11's headers define macros (None, Bool) that clash
// with GoogleTest's names.
#include "platform/desktop/DesktopWindowSystem.h"

#include <gdk/gdkx.h>

namespace desktoptest {

unsigned long xidOf(const plat::Window& window) {
    GtkWindow* gtk = plat::DesktopWindowSystem::gtkWindowOf(window);
    GdkWindow* gdk = gtk ? gtk_widget_get_window(GTK_WIDGET(gtk)) : nullptr;
    return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

}  // namespace desktoptest
