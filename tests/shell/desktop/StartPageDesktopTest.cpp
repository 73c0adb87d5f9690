/*
 * Loads the start page from its package into a WebKit window and plays the native side against it.
 * Tests push commands to the page with sendToPage, and the page's own commands land in three
 * recording handlers that fill pageLog, store, plays, libraryAsks and controls. Those arrive only
 * while the main loop turns, so tests wait with runUntil or logged before they read them, and look
 * at the result in the DOM through evaluated scripts. Answers the page wants while starting have
 * to be set before shownStartPage is called.
 */
#include "foundation/config/DefaultConfig.h"
#include "platform/app/ClassRegistry.h"
#include "platform/value/Json.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/ADZipURLProtocol.h"
#include "service/offline/PackageData.h"
#include "service/offline/PackageTransform.h"
#include "service/offline/ShareMemoryData.h"
#include "shell/commands/CommonCmdHandler.h"
#include "shell/web/WebViewController.h"
#include "windows/WindowManager.h"

#include "../RecordingCmdHandler.h"
#include "platform/desktop/DesktopFixture.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <map>

// The shipped start page in WebKit, with recording handlers in place of the
// native ones: what it does with lists it cannot show whole, with records
// it cannot use and with a play command that is never answered.

namespace {

using plat::Value;
using namespace std::chrono_literals;

constexpr const char* kShippedPagesProtocol = "StartPageTestProtocol";

// Names count from 1 while the page's row indexes count from 0, so the record at index 40 is "Song
// 41".
plat::Array songRecords(int count) {
    plat::Array songs;
    for (int i = 1; i <= count; ++i) {
        songs.push_back(Value{{"songName", "Song " + std::to_string(i)},
                              {"singerName", "Singer"},
                              {"path", "/music/" + std::to_string(i) + ".flac"},
                              {"ext", "flac"},
                              {"duration", 1000 * i}});
    }
    return songs;
}

// The handler lambdas capture the fixture and write to its members, so they are unfiled in
// TearDown, before those members go.
class StartPageDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        packages.addPackageData(PackageData::createWithFile(PLIMO_PAGE_PACKAGE, descramblePackage), 1);
        // The package and its protocol have to be in place before shownStartPage loads the page's
        // address.
        plat::UrlProtocolRegistry::shared().registerClass(kShippedPagesProtocol,
                                                          std::make_shared<ADZipURLProtocol>(packages));
        WebViewController::registerBuilder();
        registry->setFrameTypeStoryBoard({"", "Content"});
        registry->setUrlTypeName(WebViewController::kBuilderName);
        common = test::RecordingCmdHandler::filed(
            "CommonCmdHandler",
            [this](std::int64_t, std::int64_t subCmd, const Value& params, const plat::ScriptReply&,
                   ProgressCmdDelegate&) -> std::optional<Value> {
                // A log line is recorded and then falls through to the plain success at the end,
                // as does a "set" of a stored key.
                if (subCmd == 20) pageLog.push_back(params["data"].toString());
                // Without a settingsAnswer the read gets the plain success below, which carries no
                // data; the hot-key call works the same way.
                if (subCmd == 3 && params["type"].toString() == "get" && settingsAnswer) return settingsAnswer;
                if (subCmd == 23 && hotKeyAnswer) return hotKeyAnswer;
                if (subCmd == 19 && params["type"].toString() == "set")
                    store[params["key"].toString()] = params["value"].toString();
                if (subCmd == 19 && params["type"].toString() == "get") {
                    // Uses find so that reading an unknown key does not create an empty entry;
                    // such a read still succeeds, with an empty Value as its data.
                    const auto found = store.find(params["key"].toString());
                    return Value{
                        {"status", true}, {"msg", ""}, {"data", found == store.end() ? Value() : Value(found->second)}};
                }
                return Value{{"status", true}, {"msg", ""}};
            });
        music = test::RecordingCmdHandler::filed(
            "MusicCmdHandler",
            [this](std::int64_t, std::int64_t subCmd, const Value& params, const plat::ScriptReply&,
                   ProgressCmdDelegate&) -> std::optional<Value> {
                // The reply only acknowledges the request. The songs come later, when a test calls
                // the script function that the request names in "complete".
                if (subCmd == 4) {
                    libraryAsks.push_back(params);
                    return Value{{"status", true}, {"msg", ""}};
                }
                if (subCmd != 1) return std::nullopt;
                // Recorded before answerPlays is looked at, so a play that gets no answer still
                // counts in plays.
                plays.push_back(params);
                if (!answerPlays) return std::nullopt;
                return Value{{"status", true}, {"msg", ""}, {"errorCode", 0}};
            });
        playControl = test::RecordingCmdHandler::filed(
            "PlayControlCmdHandler",
            [this](std::int64_t, std::int64_t subCmd, const Value& params, const plat::ScriptReply&,
                   ProgressCmdDelegate&) -> std::optional<Value> {
                controls.emplace_back(subCmd, params);
                return Value{{"status", true}, {"msg", ""}};
            });
    }
    void TearDown() override {
        // page is still null if a test ends before shownStartPage has created it. The page is
        // closed while the handlers it talks to are still filed.
        if (page) registry->closeViewController(page);
        common->unfile();
        music->unfile();
        playControl->unfile();
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        plat::UrlProtocolRegistry::shared().unregisterClass(kShippedPagesProtocol);
    }

    /// The start page shown at the main window's size, once it is ready.
    plat::WebView& shownStartPage() {
        // Kept in the fixture rather than returned, because sendToPage and TearDown need the
        // controller; the caller gets only the web view inside it.
        page = std::dynamic_pointer_cast<WebViewController>(
            registry->webViewControllerWithFrameType(FrameType::ContentWindow, "StartPage"));
        EXPECT_TRUE(page);
        page->window()->setContentSize({1000, 690});
        EXPECT_TRUE(registry->showViewController(page, "", ShowType::Child));
        page->loadwithParam(Value{{"address", "y.plimo.com/index.html"}});
        // store is empty at this point, so the page has no kept list to bring back and starts with
        // 0 songs.
        EXPECT_TRUE(logged("ready: 0 songs")) << "the page never got ready";
        return *page->webView()->webView();
    }

    // Wraps the data as command 22 to the page. The tests use subCmd 1 for the player's state, 2
    // for a position report and 6 for a list of songs.
    void sendToPage(std::int64_t subCmd, const Value& data) const {
        page->executeCommand(Value{{"cmd", 22}, {"subCmd", subCmd}, {"data", data}});
    }

    /// The page logged a line that begins with `line`.
    bool logged(const std::string& line) {
        // Searches the whole log, so a line from earlier in the test matches at once; clear
        // pageLog first to wait for a repeat. As only the beginning is compared, "list 300" would
        // also match a list of 3000, which is why callers go on to the bracket.
        return desktoptest::runUntil(
            [&] {
                return std::ranges::any_of(pageLog, [&](const std::string& entry) { return entry.starts_with(line); });
            },
            test::scaled(20s));
    }

    std::shared_ptr<WindowManager> registry = WindowManager::create();
    ShareMemoryData packages;
    std::shared_ptr<WebViewController> page;
    std::shared_ptr<test::RecordingCmdHandler> common;
    std::shared_ptr<test::RecordingCmdHandler> music;
    std::shared_ptr<test::RecordingCmdHandler> playControl;
    std::vector<std::string> pageLog;
    // Outlives a reload of the page within one test, which is how a second start finds what the
    // first one kept. GoogleTest builds a new fixture for each test, so nothing carries over
    // between tests.
    std::map<std::string, std::string> store;
    std::vector<Value> plays;
    std::vector<Value> libraryAsks;
    /// The playback commands (12/n) the page sent, in order.
    std::vector<std::pair<std::int64_t, Value>> controls;
    /// What settings reads (11/3) and hot-key calls (11/23) answer, when set.
    std::optional<Value> settingsAnswer;
    std::optional<Value> hotKeyAnswer;
    // Read at the moment a play arrives, so a test can change it while the page is up.
    bool answerPlays = true;
};

// Counts rows without the hidden attribute, so rows that stay in the document but are hidden do
// not add to the number.
constexpr const char* kRowsInSight = "document.querySelectorAll('#song-list .song:not([hidden])').length";

}  // namespace

TEST_F(StartPageDesktop, TenThousandSongsDrawOnlyTheRowsInSight) {
    auto& web = shownStartPage();
    sendToPage(6, Value{{"source", "drag"}, {"songs", songRecords(10000)}});
    ASSERT_TRUE(logged("list 10000 (drag: 10000 records, 0 skipped)"));
    // A dragged list starts playing by itself from its first song; the test sends no play command.
    ASSERT_TRUE(desktoptest::runUntil([&] { return !plays.empty(); }));
    EXPECT_EQ(plays[0]["songName"].toString(), "Song 1");
    EXPECT_EQ(plays[0]["quality"].toString(), "normal");

    // The bounds are loose on purpose: the exact number depends on the row height, while drawing
    // the whole list would give 10000.
    const auto drawn = desktoptest::evaluated(web, kRowsInSight).toInt();
    EXPECT_GT(drawn, 10);
    EXPECT_LT(drawn, 50);
    desktoptest::evaluated(web,
                           "(function () { var l = document.getElementById('song-list'); l.scrollTop = l.scrollHeight; "
                           "return true; })()");
    EXPECT_TRUE(desktoptest::runUntil([&] {
        // data-index counts from 0, so 9999 is the last of the 10000 songs.
        return desktoptest::evaluated(web,
                                      "!!document.querySelector('#song-list .song[data-index=\"9999\"]:not([hidden])')")
            .toBool();
    })) << "the last song never came into sight";
    // The same number at the bottom as at the top shows that scrolling replaces rows instead of
    // adding to them.
    EXPECT_EQ(desktoptest::evaluated(web, kRowsInSight).toInt(), drawn);

    // The whole list is kept for the next start.
    const auto kept = plat::json::parse(store["playList"]).value_or(Value());
    EXPECT_EQ(kept["songs"].array().size(), 10000u);
    // The playing song is kept as its index in the list, written as text: "0" is Song 1.
    EXPECT_EQ(store["playCurrent"], "0");
}

TEST_F(StartPageDesktop, UnusableRecordsAreSkippedAndAPlayNeverAnsweredTimesOutWithThePageStillUsable) {
    auto& web = shownStartPage();
    answerPlays = false;
    // The message has no "songs" at all, which the page has to take as an empty list rather than
    // fail on.
    sendToPage(6, Value{{"source", "rightKey"}});
    EXPECT_TRUE(logged("list 0 (rightKey: 0 records, 0 skipped)"));

    // Four records are unusable: an empty one, a number, a null and one without a path. The fifth
    // has nothing but a path, which is enough, so 5 records with 4 skipped leave a list of 1.
    const plat::Array records{Value(plat::Dictionary{}), Value(5), Value::null(), Value{{"songName", "no path"}},
                              Value{{"path", "/music/only path.mp3"}}};
    sendToPage(6, Value{{"source", "drag"}, {"songs", records}});
    ASSERT_TRUE(logged("list 1 (drag: 5 records, 4 skipped)"));
    EXPECT_EQ(desktoptest::evaluated(web, "document.getElementById('message').textContent").toString(),
              "4 of 5 songs could not be added.");
    ASSERT_EQ(plays.size(), 1u);
    // What the record lacks is filled in: the name and extension come from the file name, "only
    // path" and "mp3", and the other fields get empty, zero or "normal" values.
    EXPECT_EQ(plays[0], (Value{{"songName", "only path"},
                               {"singer", ""},
                               {"path", "/music/only path.mp3"},
                               {"ext", "mp3"},
                               {"size", 0},
                               {"duration", 0},
                               {"quality", "normal"}}));

    // The page gives up on its own timer, so this wait is given more time than the plain ones.
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            return desktoptest::evaluated(web, "document.getElementById('message').textContent").toString() ==
                   "The player did not answer. Try again.";
        },
        test::scaled(20s)));
    // The play button asks again.
    desktoptest::evaluated(web, "document.getElementById('play-pause').click(), true");
    // The unanswered play was the first entry, so a second one means the button sent a new
    // command.
    EXPECT_TRUE(desktoptest::runUntil([&] { return plays.size() == 2; }));
}

TEST_F(StartPageDesktop, TheMusicLibraryJoinsTheListPageByPage) {
    auto& web = shownStartPage();
    // The page asks for the library on its own while starting; nothing here prompts it.
    ASSERT_TRUE(desktoptest::runUntil([&] { return libraryAsks.size() == 1; }));
    const std::string complete = libraryAsks[0]["complete"].toString();
    EXPECT_EQ(libraryAsks[0]["pageNumber"].toInt(), 1);
    const auto pageSize = libraryAsks[0]["pageSize"].toInt();
    // The page size is the page's own choice. It has to be a sensible positive number because it
    // serves as an iterator offset below.
    ASSERT_GT(pageSize, 1);

    // Three songs more than one page holds make a full page and a short one: with a page size of
    // 100, 103 songs split into 100 and 3.
    const plat::Array all = songRecords(static_cast<int>(pageSize) + 3);
    page->callFunction(complete, Value{{"songs", plat::Array(all.begin(), all.begin() + pageSize)},
                                       {"total", static_cast<std::int64_t>(all.size())},
                                       {"pageNumber", 1}});
    // The total sent with page 1 is three more than the songs received so far, and that makes the
    // page ask for page 2.
    ASSERT_TRUE(desktoptest::runUntil([&] { return libraryAsks.size() == 2; }));
    EXPECT_EQ(libraryAsks[1]["pageNumber"].toInt(), 2);
    page->callFunction(complete, Value{{"songs", plat::Array(all.begin() + pageSize, all.end())},
                                       {"total", static_cast<std::int64_t>(all.size())},
                                       {"pageNumber", 2}});
    // The first number is the whole list after joining, while "3 records" counts only the page
    // that came last.
    EXPECT_TRUE(logged("list " + std::to_string(all.size()) + " (library: 3 records, 0 skipped)"));
    // The library lists songs; it does not play them, and asks no further.
    EXPECT_TRUE(plays.empty());
    EXPECT_EQ(libraryAsks.size(), 2u);
    EXPECT_EQ(desktoptest::evaluated(web, "document.getElementById('empty-list').hidden").toBool(), true);
}

// The bar shows each position the player reports and moves on with the
// next: an animation between reports would have WebKit draw every frame for
// as long as a song plays.
TEST_F(StartPageDesktop, TheProgressBarShowsEachReportedPositionWithNothingAnimatedBetween) {
    auto& web = shownStartPage();
    const plat::Array song{
        Value{{"songName", "Long"}, {"path", "/music/long.flac"}, {"ext", "flac"}, {"duration", 200000}}};
    sendToPage(6, Value{{"source", "drag"}, {"songs", song}});
    ASSERT_TRUE(desktoptest::runUntil([&] { return plays.size() == 1; }));
    // The recording handler acknowledges a play but reports no state, so the test itself has to
    // tell the page that the song is playing.
    sendToPage(1, Value{{"type", "play"}});
    ASSERT_TRUE(logged("status playing"));

    // One position report in milliseconds and what the page should show for it. The fill is scaled
    // to position / duration: 50000 / 200000 gives 0.25, 51000 / 200000 gives 0.255 and the full
    // 200000 gives 1.
    struct Shown {
        std::int64_t position;
        const char* time;
        const char* transform;
    };
    for (const Shown& shown : {Shown{50000, "0:50", "scaleX(0.25)"}, Shown{51000, "0:51", "scaleX(0.255)"},
                               Shown{200000, "3:20", "scaleX(1)"}}) {
        sendToPage(2, Value{{"position", shown.position}, {"duration", 200000}});
        // Waits for the text only; once it has changed, the fill is expected to be up to date as
        // well and is read just once.
        EXPECT_TRUE(desktoptest::runUntil([&] {
            return desktoptest::evaluated(web, "document.getElementById('position').textContent").toString() ==
                   shown.time;
        })) << shown.position;
        EXPECT_EQ(desktoptest::evaluated(web, "document.getElementById('progress-fill').style.transform").toString(),
                  shown.transform);
        // getAnimations also lists running CSS transitions, so a transition on the fill would be
        // caught here, just after the change that would start it.
        EXPECT_EQ(desktoptest::evaluated(web, "document.getAnimations().length").toInt(), 0) << shown.position;
    }
    EXPECT_EQ(desktoptest::evaluated(web, "document.getElementById('duration').textContent").toString(), "3:20");
}

namespace {

/// The centre of the page's element `id` on the X screen.
std::pair<int, int> onScreen(plat::WebView& web, const plat::Window& window, const std::string& id) {
    // The script returns the rounded centre as "x,y" relative to the page's view, and the window's
    // origin is added. With a centre of 900,650 and an origin of 100,40 the result is 1000,690.
    // This holds as long as the page starts at the window's corner and is not scaled.
    const std::string box =
        desktoptest::evaluated(web, "(function () { var b = document.getElementById('" + id +
                                        "').getBoundingClientRect(); return Math.round(b.left + "
                                        "b.width / 2) + ',' + Math.round(b.top + b.height / 2); })()")
            .toString();
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(desktoptest::gtkWindowOf(window))), &originX, &originY);
    const auto comma = box.find(',');
    // Without a comma there are no coordinates to parse, and stoi would throw. The caller checks
    // for the negative x before it moves the pointer.
    if (comma == std::string::npos) return {-1, -1};
    return {originX + std::stoi(box.substr(0, comma)), originY + std::stoi(box.substr(comma + 1))};
}

}  // namespace

// A click on the volume slider gives it the focus; the arrows go on seeking
// and choosing songs as everywhere else on the page, and leave the volume be.
TEST_F(StartPageDesktop, TheArrowsKeepTheirMeaningAfterAClickOnTheVolumeSlider) {
    auto& web = shownStartPage();
    sendToPage(6, Value{{"source", "drag"}, {"songs", songRecords(3)}});
    ASSERT_TRUE(desktoptest::runUntil([&] { return plays.size() == 1; }));
    sendToPage(1, Value{{"type", "play"}});
    ASSERT_TRUE(logged("status playing"));
    sendToPage(2, Value{{"position", 10000}, {"duration", 60000}});
    ASSERT_TRUE(desktoptest::runUntil([&] {
        return desktoptest::evaluated(web, "document.getElementById('position').textContent").toString() == "0:10";
    }));

    const auto [x, y] = onScreen(web, *page->window(), "volume");
    ASSERT_GE(x, 0);
    // xdotool sends its keys to the window that has the focus, so the window is focused first, and
    // --sync waits until that has happened.
    ASSERT_EQ(
        test::runProcess({"xdotool", "windowfocus", "--sync", std::to_string(desktoptest::xidOf(*page->window()))})
            .exitCode,
        0);
    // A real pointer click, because a click() from script would not move the focus to the slider
    // as a user's click does.
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"})
                  .exitCode,
              0);
    ASSERT_TRUE(desktoptest::runUntil([&] {
        return desktoptest::evaluated(web, "document.activeElement.id").toString() == "volume";
    })) << "the click did not reach the slider";
    // Read after the click, since the click itself may set the slider; only a change made by the
    // arrow keys counts.
    const std::string volume = desktoptest::evaluated(web, "document.getElementById('volume').value").toString();

    // Picks the seek commands (12/3) out of the recorded playback commands, in the order they were
    // sent.
    const auto seeks = [&] {
        std::vector<std::int64_t> positions;
        for (const auto& [subCmd, params] : controls) {
            if (subCmd == 3) positions.push_back(params["position"].toInt());
        }
        return positions;
    };
    ASSERT_EQ(test::runProcess({"xdotool", "key", "Right"}).exitCode, 0);
    // From the reported 10000 one press goes 5000 ms forward. Comparing the whole list also rules
    // out a second seek for the same press.
    EXPECT_TRUE(desktoptest::runUntil([&] { return seeks() == std::vector<std::int64_t>{15000}; }))
        << "Right did not seek forward";
    // Index of the selected row, or -1 when no selected row is shown; from -1 the next song is
    // index 0, so before + 1 holds there too.
    const auto chosen = [&] {
        return desktoptest::evaluated(
                   web,
                   "(function () { var row = document.querySelector('#song-list "
                   ".song.selected:not([hidden])'); return row ? Number(row.dataset.index) : -1; })()")
            .toInt();
    };
    const auto before = chosen();
    ASSERT_EQ(test::runProcess({"xdotool", "key", "Down"}).exitCode, 0);
    EXPECT_TRUE(desktoptest::runUntil([&] { return chosen() == before + 1; })) << "Down did not choose the next song";
    EXPECT_EQ(desktoptest::evaluated(web, "document.getElementById('volume').value").toString(), volume)
        << "the arrows moved the slider";
}

// The tips and the key list name the keys of the settings, mark the global
// keys another program holds, and the page says so once, not at every start.
TEST_F(StartPageDesktop, TipsAndTheKeyListNameTheKeysAndHeldGlobalKeysAreToldOnce) {
    // Set before the page is shown, because it reads the settings while starting. The local keys
    // come first in the array and the global ones second, both put through the conversion of
    // CommonCmdHandler.
    settingsAnswer = Value{
        {"status", true},
        {"msg", ""},
        {"data", plat::Array{CommonCmdHandler::changeVirtualKeyToKeyCode(DefaultConfig::innerLocalHotKeyConfig()),
                             CommonCmdHandler::changeVirtualKeyToKeyCode(DefaultConfig::innerGlobalHotKeyConfig())}}};
    // A hot-key answer with status false whose "held" array names the global keys that could not
    // be had, here those for the previous and the next song.
    hotKeyAnswer = Value{{"status", false},
                         {"msg", ""},
                         {"data", plat::Dictionary{}},
                         {"GlobalData", plat::Dictionary{}},
                         {"held", plat::Array{Value("GlobalHotKeyPre"), Value("GlobalHotKeyNext")}}};
    auto& web = shownStartPage();
    ASSERT_TRUE(logged("keys: 2 held"));
    const auto title = [&](const std::string& id) {
        return desktoptest::evaluated(web, "document.getElementById('" + id + "').title").toString();
    };
    // The tips name the local keys, which still work; the message further down names the global
    // ones.
    EXPECT_EQ(title("play-pause"), "Play (Space)");
    EXPECT_EQ(title("previous"), "Previous (Super+Left)");
    EXPECT_EQ(title("next"), "Next (Super+Right)");
    EXPECT_EQ(title("volume-area"), "Volume (Super+Up, Super+Down)");
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return desktoptest::evaluated(web, "document.getElementById('message').textContent").toString() ==
               "Another program holds the global keys Ctrl+Alt+Left (previous song), Ctrl+Alt+Right (next song): "
               "they do nothing here. “Keys” lists the keys that work.";
    }));
    // The names are kept in sorted order, Next before Pre, although the answer listed Pre first.
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return store["heldKeysTold"] == R"(["GlobalHotKeyNext","GlobalHotKeyPre"])";
    })) << store["heldKeysTold"];

    desktoptest::evaluated(web, "document.getElementById('show-keys').click(), true");
    const std::string list = desktoptest::evaluated(web, "document.getElementById('keys-list').innerText").toString();
    // innerText puts a tab between the cells of a table row, so each expected line joins a key and
    // its meaning with a tab.
    for (const char* line : {"Super+Left\tPrevious song", "Ctrl+Q / Super+Q\tQuit", "Ctrl+Alt+Space\tPlay or pause",
                             "Ctrl+Alt+Left\tPrevious song — held by another program: does nothing",
                             "Ctrl+Super+M\tMini player or main window"}) {
        EXPECT_NE(list.find(line), std::string::npos) << line << " is not in:\n" << list;
    }
    // Ctrl+Alt+Space is a global key that is not in the held array, so its line must end without
    // the dash that introduces the remark.
    EXPECT_EQ(list.find("Ctrl+Alt+Space\tPlay or pause —"), std::string::npos) << "only the held keys are marked";
    EXPECT_EQ(desktoptest::evaluated(web, "document.getElementById('keys-list').hidden").toBool(), false);

    // The next start says nothing of the same keys.
    pageLog.clear();
    // Reloading starts the page again while store keeps heldKeysTold. With the log emptied first,
    // the waits below can match only lines from the new start.
    desktoptest::evaluated(web, "document.getElementById('message').hidden = true, location.reload(), true");
    ASSERT_TRUE(logged("keys: 2 held"));
    // The message is read only after the page is ready, so that a late notice would not be missed.
    ASSERT_TRUE(logged("ready:"));
    EXPECT_TRUE(desktoptest::evaluated(web, "document.getElementById('message').hidden").toBool());
}

TEST_F(StartPageDesktop, TheListFollowsThePlayingSongOnlyWhileItIsInSight) {
    auto& web = shownStartPage();
    sendToPage(6, Value{{"source", "drag"}, {"songs", songRecords(300)}});
    ASSERT_TRUE(logged("list 300 ("));
    ASSERT_TRUE(desktoptest::runUntil([&] { return plays.size() == 1; }));
    const auto scrollTop = [&] {
        return desktoptest::evaluated(web, "document.getElementById('song-list').scrollTop").toInt();
    };
    const auto scrollTo = [&](const std::string& where) {
        desktoptest::evaluated(web, "(function () { var l = document.getElementById('song-list'); l.scrollTop = " +
                                        where + "; return true; })()");
    };
    // Reports the end of the song and waits for the page to play the next by itself. The argument
    // is the total number of plays expected by then, not how many are added.
    const auto songEnds = [&](std::size_t playsThen) {
        sendToPage(1, Value{{"type", "end"}});
        return desktoptest::runUntil([&] { return plays.size() == playsThen; });
    };

    // Scrolled away from the playing first song: the next song leaves the
    // list where the user put it.
    scrollTo("3000");
    // Read back instead of assuming 3000, since the browser may limit or round the position; above
    // 1000 the first song is well out of sight.
    const auto away = scrollTop();
    ASSERT_GT(away, 1000);
    ASSERT_TRUE(songEnds(2));
    EXPECT_EQ(plays[1]["songName"].toString(), "Song 2");
    EXPECT_EQ(scrollTop(), away);

    // The user picks the 41st song with the keys and plays it, then keeps
    // its row in sight, the last one: the list follows on to the next,
    // just below.
    desktoptest::evaluated(web,
                           "(function () { var l = document.getElementById('song-list'); for (var i = 0; "
                           "i < 41; ++i) l.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowDown', "
                           "bubbles: true})); l.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', "
                           "bubbles: true})); return true; })()");
    // The first ArrowDown selects index 0, so 41 of them reach index 40, which is Song 41, and
    // Enter plays it.
    ASSERT_TRUE(desktoptest::runUntil([&] { return plays.size() == 3; }));
    ASSERT_EQ(plays[2]["songName"].toString(), "Song 41");
    const auto rowHeight =
        desktoptest::evaluated(web, "document.querySelector('#song-list .song').offsetHeight").toInt();
    // Lines up the lower edge of Song 41's row with the bottom of the list. With rows of 40 and a
    // view of 400 this is 1640 - 400 = 1240, so Song 42 begins at 1640, just out of sight.
    scrollTo(std::to_string(41 * rowHeight) + " - l.clientHeight");
    const auto watching = scrollTop();
    ASSERT_TRUE(songEnds(4));
    EXPECT_EQ(plays[3]["songName"].toString(), "Song 42");
    // Only the direction is checked, as how far the list scrolls is left to the page.
    EXPECT_TRUE(desktoptest::runUntil([&] { return scrollTop() > watching; })) << "the list did not follow";
}
