// The menu-bar item of the real program: plimo runs on the virtual display
// with the test's private session bus, where the test serves the desktop's
// tray and, as its host, reads the item, opens its menu and clicks.
#include "PrivateSessionBus.h"
#include "WindowCloseRequest.h"
#include "support/ChildProcess.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/Process.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The names under which the program's item must answer on the bus. They belong to the
// StatusNotifierItem and dbusmenu protocols, so they must match what a tray host asks for to the
// letter.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

/// The X id of a window of `size` ("380x280") that is shown; empty when none is.
std::string shownWindowOfSize(const std::string& size) {
    // Works on the text xwininfo prints, one window to a line. The size is found first, then the
    // id is read from the start of that line: 0x60000a "About" ... 380x280+10+20 gives 0x60000a.
    const std::string tree = test::runProcess({"xwininfo", "-root", "-tree"}).output;
    // Several windows can have the size, hidden ones among them, so the search goes on after each
    // hit until a window is viewable.
    for (auto at = tree.find(size); at != std::string::npos; at = tree.find(size, at + 1)) {
        const auto lineStart = tree.rfind('\n', at);
        const auto idStart = tree.find("0x", lineStart == std::string::npos ? 0 : lineStart);
        const std::string id = tree.substr(idStart, tree.find(' ', idStart) - idStart);
        if (test::windowIsViewable(id)) return id;
    }
    return {};
}

// A file that cannot be opened gives an empty text and no error; a search for a key in it then
// finds nothing.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the real program as a child process against a tray the test serves itself. The usual order
// is start(), registered(), then calls to the service that registered last, and end() to collect
// the exit.
class StatusBarRoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus_.started()); }
    void TearDown() override {
        // ended_ is set once end() has seen the program finish, and then there is nothing to
        // signal or wait for here.
        if (program_ && !ended_) {
            program_->signal(SIGTERM);
            program_->waitForEnd(test::scaled(30s));
        }
    }

    // Every start in a test gets the same home_, so a second start finds the settings the first
    // one saved. The memory back-end keeps GSettings away from the user's own store.
    void start() {
        program_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{PLIMO_PROGRAM},
            std::vector<std::string>{"PLIMO_HOME=" + home_.path().string(), "PLIMO_AUDIO_SINK=null",
                                     "GSETTINGS_BACKEND=memory", "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()});
        ASSERT_TRUE(program_->started());
    }
    std::optional<test::ChildProcess::Ending> end(std::chrono::milliseconds timeout) {
        auto ending = program_->waitForEnd(test::scaled(timeout));
        // An empty ending means the time ran out with the program still running; ended_ is then
        // false, so TearDown still sends SIGTERM.
        ended_ = ending.has_value();
        return ending;
    }

    /// Waits until the tray has heard `count` registrations.
    bool registered(std::size_t count = 1) {
        // Registrations add up over the life of one watcher, so a second start on the same watcher
        // has to ask for 2, while a new watcher counts from nothing.
        return test::waitUntil([&] { return watcher_->registrations().size() >= count; }, test::scaled(60s));
    }
    /// The item that registered last.
    std::string service() { return watcher_->registrations().back(); }
    std::filesystem::path configFile() const {
        return home_.path() / "Application Support" / "Config" / "config.plist";
    }

    // For methods whose answer holds nothing the tests need: no reply is a failure under the
    // method's name, and a reply is released unread.
    void call(const char* path, const char* interface, const char* method, GVariant* parameters) {
        std::string error;
        GVariant* reply = watcher_->call(service(), path, interface, method, parameters, &error);
        EXPECT_NE(reply, nullptr) << method << ": " << error;
        if (reply) g_variant_unref(reply);
    }

    /// The menu as a host opens it: rebuilt, then its items' labels and ids.
    std::vector<std::pair<std::string, std::int32_t>> openMenu() {
        // Id 0 is the root of the menu. A missing reply adds no failure here, as openMenu() is
        // also polled inside waits.
        GVariant* changed =
            watcher_->call(service(), "/MenuBar", kMenuInterface, "AboutToShow", g_variant_new("(i)", 0));
        if (changed) g_variant_unref(changed);
        std::vector<std::pair<std::string, std::int32_t>> items;
        for (const auto& item : watcher_->menuItems(service())) items.emplace_back(item.title(), item.id);
        return items;
    }
    // Compares only the beginning of the title, so "关于 " finds its entry whatever follows. The
    // menu is opened anew for each pick, so the id belongs to the menu as it is now.
    void pick(const std::string& label) {
        for (const auto& [title, id] : openMenu()) {
            if (title.rfind(label, 0) != 0) continue;
            call("/MenuBar", kMenuInterface, "Event",
                 g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
            return;
        }
        ADD_FAILURE() << "no menu item " << label;
    }

    /// A, R, G, B of the scale-1 icon at (x, y).
    std::array<int, 4> iconPixel(int x, int y) {
        GVariant* value = watcher_->property(service(), kItemPath, kItemInterface, "IconPixmap");
        // No byte can be -1, so this value tells a caller that no pixel was read.
        std::array<int, 4> pixel{-1, -1, -1, -1};
        if (!value || g_variant_n_children(value) == 0) return pixel;
        GVariant* first = g_variant_get_child_value(value, 0);
        gint32 width = 0;
        gint32 height = 0;
        GVariant* bytes = nullptr;
        g_variant_get(first, "(ii@ay)", &width, &height, &bytes);
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        // Rows follow each other with four bytes to a pixel: in a 22 wide icon (6, 15) starts at
        // (15 * 22 + 6) * 4 = 1344. An icon of another width, or one too short for the pixel,
        // leaves the -1 values.
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        if (width == 22 && at + 3 < size) pixel = {data[at], data[at + 1], data[at + 2], data[at + 3]};
        g_variant_unref(bytes);
        g_variant_unref(first);
        g_variant_unref(value);
        return pixel;
    }

    // Members are destroyed in reverse order, so the bus, declared first, outlives the watcher and
    // the program that use it.
    test::PrivateSessionBus bus_;
    std::unique_ptr<test::FakeStatusNotifierWatcher> watcher_ = std::make_unique<test::FakeStatusNotifierWatcher>();
    // Declared before program_, so the folder is still there when the process object goes.
    const test::TempDir home_;
    std::unique_ptr<test::ChildProcess> program_;
    bool ended_ = false;
};

TEST_F(StatusBarRoad, TheTraysItemSteersTheProgramAndEndsIt) {
    start();
    ASSERT_TRUE(registered()) << "the item never registered with the tray";
    const std::string mainWindow = test::shownProgramWindowId();
    ASSERT_FALSE(mainWindow.empty());

    // The empty ring: the disc at the bottom shows the logo, not the blue.
    const auto disc = iconPixel(6, 15);
    // About half transparent, with 2 to spare for rounding. A pixel that could not be read is -1
    // and fails here, though the colour check below would let it pass.
    EXPECT_NEAR(disc[0], 128, 2);
    EXPECT_NE((std::array<int, 3>{disc[1], disc[2], disc[3]}), (std::array<int, 3>{67, 160, 255}));

    std::vector<std::string> labels;
    // The rest of the About title is replaced by a fixed text, so that the list does not depend on
    // it.
    for (const auto& [title, id] : openMenu()) labels.push_back(title.rfind("关于 ", 0) == 0 ? "关于 …" : title);
    EXPECT_EQ(labels, (std::vector<std::string>{"播放", "上一首", "下一首", "喜欢", "删除歌曲", "separator",
                                                "收起任务栏", "关于 …", "退出"}));

    pick("收起任务栏");
    // The nine entries less two. The program handles the pick in its own time, so the menu is
    // opened again on each turn of the wait.
    EXPECT_TRUE(test::waitUntil([&] { return openMenu().size() == 7; }, test::scaled(10s)))
        << "simple mode drops like and delete";

    // Closed, the main window hides; the tray's click brings it back.
    ASSERT_TRUE(test::requestWindowClose(mainWindow));
    // The window must be seen to go first; otherwise the wait after Activate would be met by a
    // window that had never left.
    ASSERT_TRUE(test::waitUntil([&] { return !test::windowIsViewable(mainWindow); }, test::scaled(10s)));
    call(kItemPath, kItemInterface, "Activate", g_variant_new("(ii)", 0, 0));
    EXPECT_TRUE(test::waitUntil([&] { return test::windowIsViewable(mainWindow); }, test::scaled(10s)))
        << "the main window was not mapped again";

    pick("关于 ");
    // The About window is known by its size alone.
    EXPECT_TRUE(test::waitUntil([&] { return !shownWindowOfSize("380x280").empty(); }, test::scaled(10s)))
        << "no About window";

    pick("退出");
    const auto ending = end(60s);
    ASSERT_TRUE(ending) << "did not end on 退出";
    EXPECT_EQ(ending->exitCode, 0);
    // No signal: the program left by itself with code 0.
    EXPECT_EQ(ending->signal, std::nullopt);
}

TEST_F(StatusBarRoad, TheModeChosenInTheTrayIsSavedAtTheEndAndTheNextStartOpensInIt) {
    start();
    ASSERT_TRUE(registered());
    pick("收起任务栏");
    ASSERT_TRUE(test::waitUntil([&] { return openMenu().size() == 7; }, test::scaled(10s)));
    // Ends the program from outside this time, not through its menu. Exit code 0 then means it
    // handled the signal and shut down in order, which is when the mode must reach the file.
    ASSERT_TRUE(program_->signal(SIGTERM));
    const auto ending = end(30s);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, 0);
    const std::string settings = fileText(configFile());
    const std::string key = "<key>StatusBarStatus</key>";
    const auto at = settings.find(key);
    ASSERT_NE(at, std::string::npos) << settings;
    // Skips the white space between the key and its value; "<true/>" is 7 characters long.
    const auto value = settings.find_first_not_of(" \t\n", at + key.size());
    EXPECT_EQ(settings.substr(value, 7), "<true/>") << settings;

    start();
    // Two, because this watcher still holds the first process's registration; service() then names
    // the new one.
    ASSERT_TRUE(registered(2)) << "the next start's item never registered";
    std::vector<std::string> labels;
    for (const auto& [title, id] : openMenu()) labels.push_back(title.rfind("关于 ", 0) == 0 ? "关于 …" : title);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"播放", "上一首", "下一首", "separator", "展开任务栏", "关于 …", "退出"}));
    GVariant* label = watcher_->property(service(), kItemPath, kItemInterface, "XAyatanaLabel");
    // The label must be there and empty, not missing, and g_variant_get_string needs a value to
    // read.
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(g_variant_get_string(label, nullptr), "") << "simple mode shows no lyric beside the icon";
    g_variant_unref(label);
}

TEST_F(StatusBarRoad, TheItemRegistersAgainWhenTheTrayRestarts) {
    start();
    ASSERT_TRUE(registered());
    const std::string before = service();
    // Destroyed before the next one is made: a plain assignment would build the second while the
    // first still served, and the program would see no gap.
    watcher_.reset();
    watcher_ = std::make_unique<test::FakeStatusNotifierWatcher>();
    ASSERT_TRUE(registered()) << "the item did not register with the new tray";
    // One entry with the old name: the running program came back as the same service and
    // registered once.
    EXPECT_EQ(watcher_->registrations(), std::vector<std::string>{before});
    EXPECT_EQ(openMenu().size(), 9u) << "the item stopped answering";
}

TEST_F(StatusBarRoad, WithTheItemTurnedOffNothingRegisters) {
    // A fresh home has no settings folder yet, and the file must be there before the program
    // starts.
    std::filesystem::create_directories(configFile().parent_path());
    // The stream is a temporary that closes at the end of the statement, so the whole text is
    // written before start().
    std::ofstream(configFile()) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Base</key><dict><key>ShowStatusBar</key><false/></dict></dict></plist>
)";
    start();
    ASSERT_FALSE(test::shownProgramWindowId().empty());
    // The start is done once the main window shows; the item would have come with it.
    EXPECT_FALSE(test::waitUntil([&] { return !watcher_->registrations().empty(); }, test::scaled(2s)));
}

}  // namespace
