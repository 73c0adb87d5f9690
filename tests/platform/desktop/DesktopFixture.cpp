// Apart from the tests: X11's headers define macros (None, Bool) that clash
// with GoogleTest's names.
#include "ShownMenu.h"
#include "platform/desktop/DesktopWindowSystem.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace desktoptest {

unsigned long xidOf(const plat::Window& window) {
    GtkWindow* gtk = plat::DesktopWindowSystem::gtkWindowOf(window);
    // A GtkWindow has no GdkWindow until it is realized, and so no X id to give before that.
    GdkWindow* gdk = gtk ? gtk_widget_get_window(GTK_WIDGET(gtk)) : nullptr;
    return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

GdkPixbuf* xWindowShot(unsigned long xid) {
    // Wraps a window that GDK need not have created. The wrapper is dropped below once the pixels
    // are copied; the X window itself lives on.
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), xid);
    if (!window) return nullptr;
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    g_object_unref(window);
    return shot;
}

std::vector<ShownMenuItem> shownMenuItems() {
    std::vector<ShownMenuItem> shown;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t && shown.empty(); t = t->next) {
        GtkWidget* top = GTK_WIDGET(t->data);
        GtkWidget* child = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
        // GTK shows a popup menu as the child of a toplevel of its own; one that is closed is
        // unmapped and passed over.
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(top)) continue;
        int originX = 0;
        int originY = 0;
        gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i; i = i->next) {
            GtkWidget* item = GTK_WIDGET(i->data);
            if (!GTK_IS_MENU_ITEM(item)) continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            GtkAllocation size;
            gtk_widget_get_allocation(item, &size);
            int x = 0;
            int y = 0;
            // The item's centre, where a click would land: with the menu at (100, 200) and an item
            // at (0, 30) sized 120 × 24, it is (60, 42), reported as (160, 242) on the screen.
            gtk_widget_translate_coordinates(item, top, size.width / 2, size.height / 2, &x, &y);
            shown.push_back({GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : (text ? text : ""), originX + x, originY + y});
        }
        // Frees the list's nodes alone; the widgets still belong to GTK.
        g_list_free(items);
    }
    g_list_free(toplevels);
    return shown;
}

}  // namespace desktoptest
