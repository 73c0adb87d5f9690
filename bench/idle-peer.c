/* The peer of bench/idle.sh and bench/first-paint.sh: the least a GTK
 * program with one WebKitGTK view costs while it shows a still page and
 * nobody touches it. With a file's URI as its argument it shows that page
 * instead (the start page, app/pages/index.html), and holds its window back
 * until the page's first contentful paint, as plimo does, so that the time
 * to its window is the time to a painted page. Built by the scripts with the
 * C compiler; not part of the CMake build. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body style='font: 16px sans-serif'>"
    "<h1>Idle</h1><p>A still page.</p></body></html>";

static const char kFirstPaintScript[] =
    "new PerformanceObserver(function (list, observer) {"
    "  if (!list.getEntriesByName('first-contentful-paint').length) return;"
    "  observer.disconnect();"
    "  window.webkit.messageHandlers.firstPaint.postMessage(null);"
    "}).observe({type: 'paint', buffered: true});";

static GtkWidget* window;
static GtkWidget* view;

/* The page is laid out and painted in an off-screen window, as plimo's is,
 * and moves into the real one once it has painted. */
static gboolean showPage(gpointer offScreen) {
    if (gtk_widget_get_visible(window)) return G_SOURCE_REMOVE;
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(offScreen), view);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_object_unref(view);
    gtk_widget_show_all(window);
    return G_SOURCE_REMOVE;
}

static void onFirstPaint(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer offScreen) {
    (void)content;
    (void)result;
    showPage(offScreen);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 680);
    gtk_window_set_title(GTK_WINDOW(window), "idle-peer");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view = webkit_web_view_new_with_user_content_manager(content);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    if (argc > 1) {
        webkit_user_content_manager_register_script_message_handler(content, "firstPaint");
        GtkWidget* offScreen = gtk_offscreen_window_new();
        gtk_widget_set_size_request(view, 1000, 680);
        gtk_container_add(GTK_CONTAINER(offScreen), view);
        gtk_widget_show_all(offScreen);
        g_signal_connect(content, "script-message-received::firstPaint", G_CALLBACK(onFirstPaint), offScreen);
        /* A page that never reports its paint is shown anyway, as plimo's. */
        g_timeout_add(3000, showPage, offScreen);
        WebKitUserScript* script =
            webkit_user_script_new(kFirstPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    } else {
        gtk_container_add(GTK_CONTAINER(window), view);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, NULL);
        gtk_widget_show_all(window);
    }
    gtk_main();
    return 0;
}
