/*
 * Builds a GtkMenu from a Menu, shows it and blocks in a nested run loop until it closes. A
 * Tracking on popUpGtkMenu's stack links the parts: buildMenu fills its map, the signal handlers
 * write the choice and the closing into it, and the loop waits on its flag. Those handlers hold a
 * bare pointer to it, so the widgets must be gone before the function returns.
 */
#include "platform/desktop/GtkMenuPopUp.h"

#include "platform/runloop/RunLoop.h"
#include "platform/view/Menu.h"

#include <gtk/gtk.h>

#include <map>

namespace plat {

namespace {

struct Tracking {
    std::map<GtkMenuItem*, std::shared_ptr<MenuItem>> items;
    std::shared_ptr<MenuItem> chosen;
    bool closed = false;
};

// Calls itself for submenus with the same `tracking`, so a choice at any depth lands in one place.
// An entry that opens a submenu gets no handler and can't be the answer.
GtkWidget* buildMenu(const Menu& menu, Tracking& tracking) {
    GtkWidget* gtkMenu = gtk_menu_new();
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        GtkWidget* entry =
            item->isSeparator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item->title().c_str());
        gtk_widget_set_sensitive(entry, item->isSeparator() || item->isEnabled());
        if (item->submenu()) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), buildMenu(*item->submenu(), tracking));
        } else if (!item->isSeparator()) {
            tracking.items[GTK_MENU_ITEM(entry)] = item;
            g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) {
                                 auto* t = static_cast<Tracking*>(data);
                                 t->chosen = t->items[widget];
                             }),
                             &tracking);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), entry);
    }
    gtk_widget_show_all(gtkMenu);
    return gtkMenu;
}

}  // namespace

std::shared_ptr<MenuItem> popUpGtkMenu(Menu& menu) {
    Tracking tracking;
    // Our own reference keeps the widget valid through gtk_widget_destroy, until the unref at the
    // end.
    GtkWidget* gtkMenu = g_object_ref_sink(buildMenu(menu, tracking));
    g_signal_connect(gtkMenu, "deactivate",
                     G_CALLBACK(+[](GtkMenuShell*, gpointer data) { static_cast<Tracking*>(data)->closed = true; }),
                     &tracking);
    if (GdkEvent* trigger = gtk_get_current_event()) {
        gtk_menu_popup_at_pointer(GTK_MENU(gtkMenu), trigger);
        gdk_event_free(trigger);
    } else {
        // Outside an event (a page's command, a timer) there is no event to
        // place the menu by: it opens where the pointer is.
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkScreen* screen = nullptr;
        // Only x and y are filled in below; the menu's top left corner goes to that of this
        // one-pixel box.
        GdkRectangle at{0, 0, 1, 1};
        gdk_device_get_position(gdk_seat_get_pointer(seat), &screen, &at.x, &at.y);
        gtk_menu_popup_at_rect(GTK_MENU(gtkMenu), gdk_screen_get_root_window(screen), &at, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, nullptr);
    }
    // A menu that could not take the pointer never shows, and never closes.
    if (gtk_widget_get_visible(gtkMenu)) {
        while (!tracking.closed) RunLoop::main().runInMode(RunLoopMode::EventTracking, std::chrono::hours(1), true);
        // The chosen item activates right after the menu closes.
        RunLoop::main().runOnce(RunLoopMode::EventTracking);
    }
    // Cut before the destruction, so that nothing the teardown emits reaches `tracking` by this
    // handler.
    g_signal_handlers_disconnect_matched(gtkMenu, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &tracking);
    gtk_widget_destroy(gtkMenu);
    g_object_unref(gtkMenu);
    return tracking.chosen;
}

}  // namespace plat
