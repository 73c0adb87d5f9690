/* The peer of bench/idle.sh: the least a GTK program with one WebKitGTK
 * view costs while it shows a still page and nobody touches it. Built by
 * the script with the C compiler; not part of the CMake build. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body style='font: 16px sans-serif'>"
    "<h1>Idle</h1><p>A still page.</p></body></html>";

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 680);
    gtk_window_set_title(GTK_WINDOW(window), "idle-peer");
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
