#include "platform/desktop/GtkOpenPanel.h"

#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/view/Application.h"
#include "platform/view/Window.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace plat {

namespace {

/// Share of the screen's work area the dialog may take at most, so that its
/// buttons stay on the screen.
constexpr double kLargestScreenShare = 0.9;

/// What a shown dialog answers to; freed with the dialog's signal.
struct Pending {
    std::shared_ptr<OpenPanel> panel;
    std::function<void(OpenPanel::Response)> done;
    /// A folder whose path the user typed and confirmed with Enter.
    std::optional<std::filesystem::path> typedFolder;
};

/// The window the dialog belongs to: the focused one, else the main one,
/// else the frontmost.
GtkWindow* parentWindow() {
    const auto& app = Application::shared();
    auto window = app.keyWindow();
    if (!window) window = app.mainWindow();
    if (!window) {
        const auto ordered = app.orderedWindows();
        if (!ordered.empty()) window = ordered.front();
    }
    return window ? DesktopWindowSystem::gtkWindowOf(*window) : nullptr;
}

/// Keeps the dialog within the work area of the screen it opens on, however
/// large the chooser would grow (it does in folder mode, as it loads).
void fitToScreen(GtkWidget* dialog, GtkWindow* parent) {
    GdkDisplay* display = gtk_widget_get_display(dialog);
    GdkWindow* near = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    GdkMonitor* monitor =
        near ? gdk_display_get_monitor_at_window(display, near) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    GdkGeometry largest{};
    largest.max_width = static_cast<int>(area.width * kLargestScreenShare);
    largest.max_height = static_cast<int>(area.height * kLargestScreenShare);
    gtk_window_set_geometry_hints(GTK_WINDOW(dialog), nullptr, &largest, GDK_HINT_MAX_SIZE);
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(GTK_WINDOW(dialog), &width, &height);
    gtk_window_set_default_size(GTK_WINDOW(dialog), std::min(width, largest.max_width),
                                std::min(height, largest.max_height));
}

/// The folder a typed location names, taken from the shown folder when it
/// is relative; nothing when it names no folder.
std::optional<std::filesystem::path> typedFolder(GtkFileChooser* chooser, const char* text) {
    std::string typed = text ? text : "";
    if (typed.empty()) return std::nullopt;
    if (typed == "~" || typed.starts_with("~/")) typed = g_get_home_dir() + typed.substr(1);
    std::filesystem::path folder(typed);
    if (folder.is_relative()) {
        gchar* shown = gtk_file_chooser_get_current_folder(chooser);
        if (!shown) return std::nullopt;
        folder = std::filesystem::path(shown) / folder;
        g_free(shown);
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder.lexically_normal();
}

/// Enter in the location field of a folder chooser chooses the typed folder;
/// GTK's own answer only goes into it.
gboolean keyPressed(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (gtk_file_chooser_get_action(chooser) != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    if (!focus || !GTK_IS_ENTRY(focus)) return FALSE;
    auto folder = typedFolder(chooser, gtk_entry_get_text(GTK_ENTRY(focus)));
    if (!folder) return FALSE;
    static_cast<Pending*>(data)->typedFolder = std::move(folder);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return TRUE;
}

std::vector<std::filesystem::path> chosenItems(GtkFileChooser* chooser, const OpenPanel& panel) {
    std::vector<std::filesystem::path> items;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* name = names; name; name = name->next) {
        std::filesystem::path item(static_cast<const char*>(name->data));
        // A typed name passes the filter; the panel's delegate still decides.
        if (panel.isEnabled(item)) items.push_back(std::move(item));
    }
    g_slist_free_full(names, g_free);
    return items;
}

void answered(GtkDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    const bool ok = response == GTK_RESPONSE_ACCEPT;
    if (ok && pending->typedFolder) {
        std::vector<std::filesystem::path> items;
        if (pending->panel->isEnabled(*pending->typedFolder)) items.push_back(*pending->typedFolder);
        pending->panel->setURLs(std::move(items));
    } else if (ok) {
        pending->panel->setURLs(chosenItems(GTK_FILE_CHOOSER(dialog), *pending->panel));
    }
    // Taken out first: the dialog's destruction frees `pending`.
    auto done = std::move(pending->done);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (done) done(ok ? OpenPanel::Response::OK : OpenPanel::Response::Cancel);
}

gboolean filterItem(const GtkFileFilterInfo* info, gpointer data) {
    const auto* panel = static_cast<const OpenPanel*>(data);
    return info->filename && panel->isEnabled(info->filename);
}

void chooseFoldersToggled(GtkToggleButton* toggle, gpointer data) {
    gtk_file_chooser_set_action(GTK_FILE_CHOOSER(data), gtk_toggle_button_get_active(toggle)
                                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN);
}

}  // namespace

void runGtkOpenPanel(const std::shared_ptr<OpenPanel>& panel, std::function<void(OpenPanel::Response)> done) {
    const bool files = panel->canChooseFiles();
    const bool folders = panel->canChooseDirectories();
    const GtkFileChooserAction action =
        folders && !files ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string prompt = panel->prompt().empty() ? "_Open" : panel->prompt();
    GtkWindow* parent = parentWindow();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(kOpenPanelTitle, parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    prompt.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // In front of its window, which waits for the answer.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, panel->allowsMultipleSelection());
    if (const auto& start = panel->directoryURL()) gtk_file_chooser_set_current_folder(chooser, start->c_str());

    // The filter holds the panel, which the pending answer keeps alive.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Music");
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, filterItem, panel.get(), nullptr);
    gtk_file_chooser_add_filter(chooser, filter);

    if (files && folders) {
        GtkWidget* toggle = gtk_check_button_new_with_label(kChooseFoldersLabel);
        g_signal_connect(toggle, "toggled", G_CALLBACK(chooseFoldersToggled), chooser);
        gtk_file_chooser_set_extra_widget(chooser, toggle);
    }

    auto* pending = new Pending{panel, std::move(done), std::nullopt};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(answered), pending,
        +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(keyPressed), pending);
    fitToScreen(dialog, parent);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace plat
