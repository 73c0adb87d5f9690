/*
 * Shows the open panel as a real GTK chooser, works it as a user would and checks what comes back.
 * The panel is set up and begun without blocking; the test then finds the dialog among GTK's
 * toplevel windows and waits with runUntil for it to load, take a selection and answer. The answer
 * lands in the fixture's `response`, and tests wait for that before they read the panel's URLs.
 * One test puts a presenter in the dialog's place and takes it out again.
 */
#include "DesktopFixture.h"

#include "platform/desktop/GtkOpenPanel.h"
#include "platform/view/OpenPanel.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace desktoptest;

namespace {

/// Lets the user pick folders and files ending in ".mp3".
class Mp3Only final : public plat::OpenPanelDelegate {
public:
    // Folders pass whatever their name. The extension is compared by case, so "a.mp3" passes while
    // "notes.txt" and a file named "A.MP3" do not.
    bool panelShouldEnableURL(const plat::OpenPanel&, const fs::path& url) override {
        return fs::is_directory(url) || url.extension() == ".mp3";
    }
};

/// The chooser dialog on screen, nullptr while there is none.
GtkFileChooser* shownChooser() {
    GtkFileChooser* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        // A dialog that is built but not yet mapped does not count, nor does one already hidden.
        // So callers can wait for a pointer to see it open and for nullptr to see it gone.
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_mapped(widget)) found = GTK_FILE_CHOOSER(widget);
    }
    // Frees the list only: the widgets in it are not referenced, and the pointer returned stays
    // good only as long as the dialog lives.
    g_list_free(toplevels);
    return found;
}

/// The chooser widget inside the dialog, which takes the location keys.
GtkWidget* chooserWidget(GtkFileChooser* dialog) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
    for (GList* item = children; item; item = item->next) {
        // Only direct children of the content area are looked at, which is where GTK's chooser
        // dialog packs its chooser widget.
        if (GTK_IS_FILE_CHOOSER_WIDGET(item->data)) found = GTK_WIDGET(item->data);
    }
    g_list_free(children);
    return found;
}

/// A key press as the display delivers it to the dialog.
void pressKey(GtkFileChooser* dialog, guint keyval) {
    GtkWidget* widget = GTK_WIDGET(dialog);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // Freeing the event drops a reference to its window, so it needs one of its own; without it
    // the dialog would lose a reference it still relies on. The dialog must be realized, or there
    // is no window to take.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    // GTK expects input events to name their device and warns about a key event that has none.
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    // Goes to the dialog, whose key handling passes it on to the focused widget, so the caller has
    // to make sure of the focus first.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

// Gives full paths, not bare names. The set drops the chooser's order, so comparisons do not
// depend on how it sorts.
std::set<std::string> selectedNames(GtkFileChooser* chooser) {
    std::set<std::string> names;
    GSList* list = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = list; item; item = item->next) names.insert(static_cast<const char*>(item->data));
    g_slist_free_full(list, g_free);
    return names;
}

// Gives each test a folder of its own with a subfolder, two songs and a text file, and a panel
// whose answer is kept in `response`.
class OpenPanelDesktop : public testing::Test {
protected:
    void SetUp() override {
        backend();
        fs::create_directories(dir / "album");
        for (const char* name : {"a.mp3", "b.mp3", "notes.txt"}) std::ofstream(dir / name) << "x";
    }
    // A test that stopped half-way leaves no dialog to the next one.
    void TearDown() override {
        if (GtkFileChooser* left = shownChooser()) {
            gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_CANCEL);
            // The completion handler captures the fixture, so the dialog has to be gone before the
            // members are destroyed.
            runUntil([] { return shownChooser() == nullptr; });
        }
    }

    /// Opens a panel for files and folders, several at once, and waits
    /// for its dialog.
    GtkFileChooser* begin() {
        panel->setCanChooseFiles(true);
        panel->setCanChooseDirectories(true);
        panel->setAllowsMultipleSelection(true);
        panel->setPrompt("确定");
        panel->setDirectoryURL(dir.path());
        panel->setDelegate(delegate);
        panel->beginWithCompletionHandler([this](plat::OpenPanel::Response answer) { response = answer; });
        // An ASSERT cannot stand in a function that returns a value, so a missing dialog is only
        // recorded here and nullptr returned; callers assert on the result before using it.
        EXPECT_TRUE(runUntil([] { return shownChooser() != nullptr; })) << "no chooser dialog was shown";
        return shownChooser();
    }

    // Declared first and so destroyed last: the folder outlives the panel that points at it.
    test::TempDir dir;
    const std::shared_ptr<Mp3Only> delegate = std::make_shared<Mp3Only>();
    const std::shared_ptr<plat::OpenPanel> panel = plat::OpenPanel::openPanel();
    // Empty until the handler has run, which tells "no answer yet" from Cancel.
    std::optional<plat::OpenPanel::Response> response;
};

TEST_F(OpenPanelDesktop, ChosenFilesComeBackThroughTheCompletion) {
    GtkFileChooser* chooser = begin();
    ASSERT_NE(chooser, nullptr);
    // A real window on the X display, titled as the panel is.
    const auto search = test::runProcess({"xdotool", "search", "--onlyvisible", "--name", plat::kOpenPanelTitle});
    EXPECT_EQ(search.exitCode, 0) << "the chooser is not a visible X window";
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);

    // The folder loads on its own time: one file chosen shows it loaded.
    // Then every file the filter shows: the two songs, not the text file.
    gtk_file_chooser_select_filename(chooser, (dir / "a.mp3").c_str());
    ASSERT_TRUE(runUntil([&] { return !selectedNames(chooser).empty(); }));
    gtk_file_chooser_select_all(chooser);
    // The folder "album" passes the delegate too but is not expected here: with the open action
    // the selection holds files only.
    const std::set<std::string> shown{(dir / "a.mp3").string(), (dir / "b.mp3").string()};
    ASSERT_EQ(selectedNames(chooser), shown);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);

    ASSERT_TRUE(runUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, plat::OpenPanel::Response::OK);
    const std::set<std::string> chosen(panel->URLs().begin(), panel->URLs().end());
    EXPECT_EQ(chosen, shown);
    EXPECT_TRUE(runUntil([] { return shownChooser() == nullptr; })) << "the dialog stayed";
}

TEST_F(OpenPanelDesktop, TheChooseFoldersSwitchPicksFolders) {
    GtkFileChooser* chooser = begin();
    ASSERT_NE(chooser, nullptr);
    GtkWidget* toggle = gtk_file_chooser_get_extra_widget(chooser);
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(toggle));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(toggle)), plat::kChooseFoldersLabel);
    // Toggling emits its signal before the call returns, so the new action can be checked at once,
    // on the same dialog.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);

    gtk_file_chooser_select_filename(chooser, (dir / "album").c_str());
    // Waits for this very path: with nothing selected, a folder chooser reports the folder it is
    // showing, so a test for any selection at all could pass too early.
    ASSERT_TRUE(runUntil([&] { return selectedNames(chooser).count((dir / "album").string()) == 1; }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(runUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, plat::OpenPanel::Response::OK);
    EXPECT_EQ(panel->URLs(), (std::vector<fs::path>{dir / "album"}));
}

TEST_F(OpenPanelDesktop, AFolderChooserBelongsToItsWindowFitsTheScreenAndTakesATypedFolder) {
    const auto window = mappedWindow(40, 40, 300, 200);
    // Nothing hands this window to the panel. It has to be the main window before the panel
    // begins, as the dialog is expected to pick it as its parent.
    window->makeKeyAndOrderFront();
    window->makeMainWindow();
    panel->setCanChooseDirectories(true);
    panel->setCanChooseFiles(false);
    panel->setDirectoryURL(dir.path());
    panel->setDelegate(delegate);
    panel->beginWithCompletionHandler([this](plat::OpenPanel::Response answer) { response = answer; });
    ASSERT_TRUE(runUntil([] { return shownChooser() != nullptr; }));
    GtkFileChooser* chooser = shownChooser();
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), gtkWindowOf(*window));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));

    // Loaded, and so at its full size: all of it on the screen.
    gtk_file_chooser_select_filename(chooser, (dir / "album").c_str());
    ASSERT_TRUE(runUntil([&] { return selectedNames(chooser).count((dir / "album").string()) == 1; }));
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(chooser));
    GdkRectangle frame{};
    // The extents include the window manager's frame, in the same root coordinates as the
    // monitor's. A frame at x 100 and 900 wide ends at 1000 and fits a monitor 1024 wide that
    // starts at 0; a second monitor may start elsewhere, so its origin is added too.
    gdk_window_get_frame_extents(shown, &frame);
    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown), &screen);
    EXPECT_GE(frame.x, screen.x);
    EXPECT_GE(frame.y, screen.y);
    EXPECT_LE(frame.x + frame.width, screen.x + screen.width) << frame.width;
    EXPECT_LE(frame.y + frame.height, screen.y + screen.height) << frame.height;

    // A folder's path typed into the location field, then Enter, chooses it.
    GtkWidget* widget = chooserWidget(chooser);
    ASSERT_NE(widget, nullptr);
    g_signal_emit_by_name(widget, "location-popup", (dir / "album").c_str());
    // Enter goes to whatever has the focus, so it is held back until the location field has it.
    ASSERT_TRUE(runUntil([&] { return GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(chooser))); }));
    pressKey(chooser, GDK_KEY_Return);
    ASSERT_TRUE(runUntil([&] { return response.has_value(); })) << "Enter did not choose the typed folder";
    EXPECT_EQ(*response, plat::OpenPanel::Response::OK);
    EXPECT_EQ(panel->URLs(), (std::vector<fs::path>{dir / "album"}));
    window->close();
}

TEST_F(OpenPanelDesktop, CancellingAnswersCancelWithNothingChosen) {
    GtkFileChooser* chooser = begin();
    ASSERT_NE(chooser, nullptr);
    // No wait for the selection: loaded or not, a cancelled panel must report no URLs.
    gtk_file_chooser_select_filename(chooser, (dir / "a.mp3").c_str());
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(runUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, plat::OpenPanel::Response::Cancel);
    EXPECT_TRUE(panel->URLs().empty());
}

TEST_F(OpenPanelDesktop, AScriptedPresenterAnswersInsteadOfTheDialog) {
    plat::OpenPanel::setPresenter([this](plat::OpenPanel& shown) {
        shown.setURLs({dir / "b.mp3"});
        return plat::OpenPanel::Response::OK;
    });
    panel->beginWithCompletionHandler([this](plat::OpenPanel::Response answer) { response = answer; });
    ASSERT_TRUE(runUntil([&] { return response.has_value(); }));
    // The presenter is static and its lambda captures this fixture, so it is taken out once the
    // answer is in; later panels get the dialog again.
    plat::OpenPanel::setPresenter(nullptr);
    EXPECT_EQ(*response, plat::OpenPanel::Response::OK);
    EXPECT_EQ(panel->URLs(), (std::vector<fs::path>{dir / "b.mp3"}));
    EXPECT_EQ(shownChooser(), nullptr);
}

}  // namespace
