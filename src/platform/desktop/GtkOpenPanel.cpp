#include "platform/desktop/GtkOpenPanel.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace plat {

namespace {

/// What a shown dialog answers to; freed with the dialog's signal.
struct Pending {
    std::shared_ptr<OpenPanel> panel;
    std::function<void(OpenPanel::Response)> done;
};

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
    if (ok) pending->panel->setURLs(chosenItems(GTK_FILE_CHOOSER(dialog), *pending->panel));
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
    GtkWidget* dialog = gtk_file_chooser_dialog_new(kOpenPanelTitle, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    prompt.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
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

    auto* pending = new Pending{panel, std::move(done)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(answered), pending,
        +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace plat
