/*
 * Drives an application delegate through launch, URL delivery, Dock reopen, menus, sleep and
 * termination, and compares what it asked of its services with an expected list of events. The
 * fakes and the recording workspace write to one shared log, so a single list shows both what
 * happened and in which order. Launch is staged: the application finishes launching, then
 * kFrameIsReady and kHomePageIsReady are posted, and passes of the main run loop let deferred work
 * run. The application, notification centre, defaults, settings hub, player and log appender are
 * shared by the whole process, so tests set the state they depend on and the fixture detaches its
 * delegate afterwards. The last test reads the program's own log back and checks the order of
 * start-up marks and effects across threads.
 */
#include "shell/AppDelegate.h"

#include "ShellFakes.h"
#include "foundation/LogFolder.h"
#include "foundation/LogHelper.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/LogAppender.h"
#include "foundation/reactions/CmdDataStack.h"
#include "foundation/records/WebModelBLL.h"
#include "library/db/SongAndHashDAL.h"
#include "platform/app/UserDefaults.h"
#include "platform/files/AtomicFile.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemInfo.h"
#include "platform/touchbar/TouchBar.h"
#include "platform/value/Json.h"
#include "player/effects/ZQPlayManager_Effect.h"
#include "player/playback/ZQAudioPlayer.h"
#include "player/playback/ZQTovuPlayerManager.h"
#include "shell/ShellWiring.h"
#include "shell/web/WebViewController.h"

#include "support/ManualClockScope.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using plat::RunLoop;
using plat::Value;
using Events = std::vector<std::string>;

namespace {

// Gives each test a delegate over its own recording fakes and makes it the shared application's
// delegate. Member order matters: workspace is built from fakes.log, so fakes has to be declared
// before it.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Workspace::setCurrent(workspace);
        delegate = makeAppDelegate(fakes.services());
        plat::Application::shared().setDelegate(delegate);
        // Pending work of earlier tests must not reach this one's log.
        RunLoop::main().runOnce();
        // Making the delegate already logs its protocol and handler registrations. Clearing them
        // here lets tests compare the log with an exact list that starts empty.
        fakes.log->clear();
    }
    void TearDown() override {
        // The application is detached from the delegate before the fixture gives up its reference,
        // and the workspace goes last, so the delegate's teardown still finds the recording one.
        plat::Application::shared().setDelegate(nullptr);
        delegate.reset();
        plat::Workspace::setCurrent(nullptr);
    }

    // Launches, lets the main page appear and runs the main loop's next
    // waits, as the program does at start; returns once the background
    // phase asked for the newer server configuration. The main form is not
    // made here (its class is not registered): the test posts what it would
    // post once its start page loads and its view appears.
    void launchAndShowHomePage() {
        plat::Application::shared().finishLaunching();
        plat::NotificationCenter::defaultCenter().post(kFrameIsReady);
        RunLoop::main().runOnce();
        plat::NotificationCenter::defaultCenter().post(kHomePageIsReady);
        for (int pass = 0; pass < 3; ++pass) RunLoop::main().runOnce();
        // The request comes from a background thread, so its event has to be waited for. The count
        // is then checked to be exactly one, which also catches a wait that ran out. ASSERT_EQ
        // leaves just this helper, and the calling test goes on after a failure.
        test::waitUntil([&] { return fakes.log->count("updateConfigInBackground") > 0; });
        ASSERT_EQ(fakes.log->count("updateConfigInBackground"), 1u);
    }

    Events eventsStartingWith(const std::string& prefix) const {
        Events found;
        // Searching backwards from position 0 can match at position 0 alone, so this is a prefix
        // test: "page" finds "page sleep" but not "show page".
        for (const auto& e : fakes.log->events())
            if (e.rfind(prefix, 0) == 0) found.push_back(e);
        return found;
    }

    // The caller shares the controller with the fakes, so changing its flags later, as the URL
    // test does with visible, changes what the delegate sees.
    std::shared_ptr<test::FakeController> addController(std::string name, bool visible, bool miniaturized = false) {
        auto controller = std::make_shared<test::FakeController>(fakes.log, std::move(name), visible, miniaturized);
        fakes.registerController(controller);
        return controller;
    }

    test::ManualClockScope clock;
    test::RecordingServices fakes;
    std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>(fakes.log);
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace

TEST_F(AppDelegateTest, InitRegistersTheOfflineProtocolThenTheHandlersInOrder) {
    // A second set of fakes with an uncleared log is needed here, because SetUp has already wiped
    // the registrations of the fixture's delegate.
    test::RecordingServices fresh;
    const auto made = makeAppDelegate(fresh.services());
    EXPECT_EQ(fresh.log->events(), (Events{
                                       "registerProtocol ADZipURLProtocol",
                                       "addCmdHandler CommonCmdHandler",
                                       "addCmdHandler PlayControlCmdHandler",
                                       "addCmdHandler MusicCmdHandler",
                                       "addCmdHandler MVCmdHandler",
                                       "addWebCmdHandler CommonWebCmdHandler",
                                       "addWebCmdHandler PlayWebCmdHandler",
                                       "addWebCmdHandler MusicWebHandler",
                                   }));
    EXPECT_FALSE(made->isLaunched());
    EXPECT_FALSE(made->mainFormControllerDidLoad());
    EXPECT_FALSE(made->restartSign());
}

TEST_F(AppDelegateTest, ReleasedDelegateUnregistersTheProtocolAndStopsObserving) {
    test::RecordingServices fresh;
    auto made = makeAppDelegate(fresh.services());
    made.reset();
    EXPECT_EQ(fresh.log->events().back(), "unregisterProtocol ADZipURLProtocol");
    fresh.log->clear();
    // The fixture's delegate is still alive and hears this post as well, but its events go to
    // fakes.log. An empty fresh.log therefore speaks for the released delegate alone.
    plat::NotificationCenter::defaultCenter().post(kRestartApplicationNotify);
    EXPECT_TRUE(fresh.log->events().empty());
}

TEST_F(AppDelegateTest, LaunchRunsEveryPhaseOnceAndTheReadyNotificationsAgainChangeNothing) {
    launchAndShowHomePage();
    EXPECT_TRUE(delegate->isLaunched());
    EXPECT_GT(delegate->startTime(), 1.6e9);
    // The main page's two notifications ran the later phases.
    EXPECT_EQ(fakes.log->count("loadConfigFromLocal"), 1u);
    // The task list's downloader step, the only one that makes it.
    EXPECT_EQ(fakes.log->count("startup makeDownloader"), 1u);

    class Counting final : public StartInitTask<Counting> {
    public:
        void prepareAfterStartInit() override { ++prepareRuns; }
        void afterStartInit() override { ++afterRuns; }
        int prepareRuns = 0, afterRuns = 0;
    };
    // The task joins after launch has used up the phases. If either notification ran its phase
    // again, the task would be run and a counter would leave 0.
    const auto counting = std::make_shared<Counting>();
    delegate->taskManager().addTask(counting);
    for (int i = 0; i < 2; ++i) {
        plat::NotificationCenter::defaultCenter().post(kFrameIsReady);
        plat::NotificationCenter::defaultCenter().post(kHomePageIsReady);
    }
    EXPECT_EQ(counting->prepareRuns, 0);
    EXPECT_EQ(counting->afterRuns, 0);
}

TEST_F(AppDelegateTest, FrameIsReadyPostedTwiceRunsThePrepareAfterPhasesOnce) {
    class Counting final : public StartInitTask<Counting> {
    public:
        void prepareAfterStartInit() override { ++runs; }
        int runs = 0;
    };
    // Here the task is added before the phase has run, so the first post must reach it and the
    // second must not. A count of 0 would mean the phase was missed, 2 that it was repeated.
    const auto counting = std::make_shared<Counting>();
    delegate->taskManager().addTask(counting);
    plat::NotificationCenter::defaultCenter().post(kFrameIsReady);
    plat::NotificationCenter::defaultCenter().post(kFrameIsReady);
    EXPECT_EQ(counting->runs, 1);
}

TEST_F(AppDelegateTest, MainFormLoadedFlagIsSetOneSecondAfterLaunch) {
    plat::Application::shared().finishLaunching();
    RunLoop::main().runOnce();
    // The manual clock stops at 0.9 s, short of the one-second delay, and a loop pass there must
    // leave the flag unset. The further 0.1 s reaches 1.0 s. The 5 s given to runUntil merely
    // bounds the wait for the loop to notice.
    clock.advance(0.9);
    RunLoop::main().runOnce();
    EXPECT_FALSE(delegate->mainFormControllerDidLoad());
    clock.advance(0.1);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return delegate->mainFormControllerDidLoad(); }, 5s));
}

TEST_F(AppDelegateTest, UrlBeforeLaunchWaitsAndTheLastOneReachesThePageOnceAfterTheHomePage) {
    // Called directly rather than through finishLaunching, so the two URL events arrive while the
    // delegate does not yet count as launched.
    delegate->applicationWillFinishLaunching();
    plat::Application::shared().deliverURLEvent("plimo://first");
    plat::Application::shared().deliverURLEvent("plimo://second");
    EXPECT_TRUE(eventsStartingWith("sendLaunchInfo").empty());
    // There is one slot for a waiting URL, not a queue: the second URL replaces the first, which
    // is lost.
    EXPECT_EQ(delegate->url2RunAfterLaunched(), "plimo://second");

    launchAndShowHomePage();
    // The extra passes give a repeated delivery the chance to show up. The exact one-entry list
    // below would then fail.
    for (int pass = 0; pass < 3; ++pass) RunLoop::main().runOnce();
    EXPECT_EQ(eventsStartingWith("sendLaunchInfo"), (Events{"sendLaunchInfo plimo://second"}));
    EXPECT_FALSE(delegate->url2RunAfterLaunched());
    // Stored before launch, so the window was not brought forward then.
    EXPECT_TRUE(eventsStartingWith("activate").empty());
}

// The tasks are made over their own delegate's services and launch state:
// a second delegate neither takes nor hands over the first one's URL.
TEST_F(AppDelegateTest, StartUpTasksServeTheDelegateTheyWereMadeFor) {
    test::RecordingServices other;
    const auto second = makeAppDelegate(other.services());
    // Drops the second delegate's registration events, so the empty log expected below means that
    // running the first delegate's tasks touched none of these services.
    other.log->clear();
    delegate->setUrl2RunAfterLaunched("plimo://first");
    second->setUrl2RunAfterLaunched("plimo://second");
    // The phase's tasks are run by hand, without launching, which keeps other start-up effects out
    // of the comparison.
    for (const auto& task : delegate->taskManager().tasks(StartInitPhase::AfterStartWhenBeforeWaiting)) {
        task->run(StartInitPhase::AfterStartWhenBeforeWaiting);
    }
    EXPECT_EQ(eventsStartingWith("sendLaunchInfo"), (Events{"sendLaunchInfo plimo://first"}));
    EXPECT_FALSE(delegate->url2RunAfterLaunched());
    EXPECT_TRUE(other.log->events().empty());
    EXPECT_EQ(second->url2RunAfterLaunched(), "plimo://second");
}

TEST_F(AppDelegateTest, EmptyUrlStoredBeforeLaunchIsClearedWithoutAPageCommand) {
    delegate->applicationWillFinishLaunching();
    plat::Application::shared().deliverURLEvent("");
    // The stored URL is an empty string, which is different from no URL. The slot must still end
    // as nullopt, with nothing sent to the page.
    launchAndShowHomePage();
    EXPECT_TRUE(eventsStartingWith("sendLaunchInfo").empty());
    EXPECT_FALSE(delegate->url2RunAfterLaunched());
}

TEST_F(AppDelegateTest, UrlAfterLaunchGoesToThePageThenBringsTheMainWindowForward) {
    struct Case {
        std::optional<std::string> url;
        bool visible;
        Events expected;
    };
    // The URL and the window are handled separately. A non-empty URL is sent to the page first,
    // while an empty or absent one sends nothing. In both cases the main window then comes
    // forward: a visible one is activated, a hidden one is restored through "resetoreShow NO".
    const std::vector<Case> cases = {
        {"plimo://song", true, {"sendLaunchInfo plimo://song", "activate MainForm nokey 4"}},
        {"plimo://song", false, {"sendLaunchInfo plimo://song", "resetoreShow NO"}},
        {"", true, {"activate MainForm nokey 4"}},
        {std::nullopt, false, {"resetoreShow NO"}},
    };
    const auto mainForm = addController("MainForm", false);
    launchAndShowHomePage();
    for (const auto& c : cases) {
        // One fake main form serves all the rows, so its visibility is set again before each URL.
        mainForm->visible = c.visible;
        fakes.log->clear();
        plat::Application::shared().deliverURLEvent(c.url);
        EXPECT_EQ(fakes.log->events(), c.expected) << c.url.value_or("(none)");
        EXPECT_FALSE(delegate->url2RunAfterLaunched());
    }
}

TEST_F(AppDelegateTest, DockReopen) {
    struct Case {
        const char* name;
        bool miniPresent, miniVisible, mainPresent, mainVisible, mainMiniaturized;
        bool answer;
        Events expected;
    };
    // A visible mini view ends the matter: the answer is true and nothing is logged. Otherwise a
    // missing main form gives false. A miniaturised or hidden form is shown and then activated,
    // and a visible one is just activated.
    const std::vector<Case> cases = {
        {"mini visible", true, true, true, false, true, true, {}},
        {"no main form", true, false, false, false, false, false, {}},
        {"miniaturised", false, false, true, false, true, true, {"show MainForm", "activate MainForm key 1"}},
        {"hidden", false, false, true, false, false, true, {"show MainForm", "activate MainForm key 1"}},
        {"visible", false, false, true, true, false, true, {"activate MainForm key 1"}},
    };
    for (const auto& c : cases) {
        // Controllers of the previous row would otherwise stay registered, and a row such as "no
        // main form" would still find one.
        fakes.controllers.clear();
        std::shared_ptr<test::FakeController> mainForm;
        if (c.miniPresent) addController("MiniView", c.miniVisible);
        if (c.mainPresent) mainForm = addController("MainForm", c.mainVisible, c.mainMiniaturized);
        fakes.log->clear();
        EXPECT_EQ(plat::Application::shared().reopen(false), c.answer) << c.name;
        EXPECT_EQ(fakes.log->events(), c.expected) << c.name;
        // Applies to the first row, where the main form is miniaturised and hidden. Besides the
        // empty log, its own flags must be unchanged, so reopening did not touch it behind the
        // visible mini view.
        if (mainForm && c.miniVisible) {
            EXPECT_EQ(mainForm->miniaturized, c.mainMiniaturized) << c.name;
            EXPECT_EQ(mainForm->visible, c.mainVisible) << c.name;
        }
    }
}

TEST_F(AppDelegateTest, OpenedFileGoesToTheCollectorAsOpenedWithTheApplication) {
    EXPECT_TRUE(plat::Application::shared().openFile("/music/a song.mp3"));
    EXPECT_EQ(fakes.log->events(), (Events{"addURL /music/a song.mp3 0"}));
}

TEST_F(AppDelegateTest, TerminateStopsPlaybackRecordsExitSavesSettingsClosesTheLogThenSavesBookmarks) {
    test::TempDir logFolder;
    auto& appender = applog::LogAppender::shared();
    // The level has to let information lines through. If it did not, the line written by the
    // launch hook would be missing for the wrong reason, and its absence would say nothing about
    // the log being closed.
    appender.setLevel(LogLevel::Info);
    ASSERT_TRUE(appender.open(logFolder.path(), "plimo"));
    launchAndShowHomePage();
    const auto settings = DirectoryManager::configDirectory() / "config.plist";
    // Changes a setting in memory. The hook below looks for the text "0.25" in config.plist, which
    // it finds if termination has written the settings by the time of the relaunch.
    AppNotifyCenter::shared().updateValue(Value{{"Volume", 0.25}}, "Base", HubValueKind::Settings, false);

    // What each step finds tells the order: the log is open at the exit
    // record and closed at the relaunch, the settings are saved in between.
    bool settingsSavedAtRelaunch = false;
    workspace->onLaunch = [&] {
        settingsSavedAtRelaunch = plat::readWholeFile(settings).value_or("").find("0.25") != std::string::npos;
        PLIMO_LOG_INFO("Test", "written while closed");
    };
    {
        // The playing information is itself the lock, as the player's queue works on the same
        // object. The block releases it before the restart is posted, so stopping the player is
        // not held up by this thread.
        std::lock_guard lock(*PlayingInfo::shared());
        PlayingInfo::shared()->songHash = "ABC";
    }
    fakes.log->clear();
    delegate->setUrl2RunAfterLaunched(std::nullopt);
    plat::NotificationCenter::defaultCenter().post(kRestartApplicationNotify);

    EXPECT_TRUE(delegate->restartSign());
    EXPECT_TRUE(plat::Application::shared().isTerminated());
    EXPECT_EQ(fakes.log->events(), (Events{"statistics exit", "launchNewInstance", "saveBookmarks"}));
    EXPECT_TRUE(settingsSavedAtRelaunch);
    EXPECT_EQ(test::readLogFolder(logFolder.path()).find("written while closed"), std::string::npos);
    // The start-up mark shows that the log was really written and read back. Without it, the
    // missing line checked above could just mean an empty folder.
    EXPECT_NE(test::readLogFolder(logFolder.path()).find("StartupCrashMark"), std::string::npos);

    // The player's stop clears the current song on the audio-player queue.
    const auto& info = PlayingInfo::shared();
    // The clearing happens on another thread after the post has returned, so it is polled for up
    // to 20 s, taking the lock afresh for each look.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard lock(*info);
            return info->songHash.empty();
        },
        20s))
        << "the player never cleared the current song";
}

TEST_F(AppDelegateTest, TerminateWithoutRestartStartsNoNewInstance) {
    // Terminating directly, without the restart notification, must leave the same events as a
    // restart except for "launchNewInstance".
    plat::Application::shared().terminate();
    EXPECT_FALSE(delegate->restartSign());
    EXPECT_EQ(fakes.log->events(), (Events{"statistics exit", "saveBookmarks"}));
}

TEST_F(AppDelegateTest, ChoosingASecondAudioFilterLeavesOnlyItCheckedAndTellsThePlayer) {
    const auto tagOf = [](AudioFilterTag tag) { return static_cast<int>(tag); };
    const auto library = std::make_shared<plat::MenuItem>("Library", tagOf(AudioFilterTag::LibAudioEffx));
    const auto bass = std::make_shared<plat::MenuItem>("Bass", tagOf(AudioFilterTag::DynamicBass));
    std::vector<std::int64_t> heard;
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        kApplicationAudioFiltersSelected, [&](const plat::Notification& n) {
            EXPECT_TRUE(n.object.isAbsent());
            heard.push_back(n.userInfo["tag"].toInt());
        });
    delegate->audioFilters(library);
    delegate->audioFilters(bass);
    EXPECT_EQ(library->state(), plat::MenuItem::State::Off);
    EXPECT_EQ(bass->state(), plat::MenuItem::State::On);
    EXPECT_EQ(heard,
              (std::vector<std::int64_t>{tagOf(AudioFilterTag::LibAudioEffx), tagOf(AudioFilterTag::DynamicBass)}));
    // The notification reports both choices, but the player must end with the second alone:
    // choosing Bass switches the Library effect off again, just as its menu item loses its check.
    const auto& effects = *ZQAudioPlayer::shared()->player()->playManagerEffect();
    EXPECT_TRUE(effects.dynamicBass());
    EXPECT_FALSE(effects.useLibAudioEffx());
}

TEST_F(AppDelegateTest, MenuItemOneIsEnabledOnlyWithAPreviousState) {
    struct Case {
        int tag;
        Value preState;
        bool enabled;
    };
    // Tag 2 is enabled even with no previous state. Tag 1 needs a state of 0 or more, given as a
    // number or as text: 0, 4 and "3" enable it, while an absent value, -1 and "-1" do not.
    const std::vector<Case> cases = {
        {2, Value(), true},  {1, Value(), false},   {1, Value(-1), false},   {1, Value(0), true},
        {1, Value(4), true}, {1, Value("3"), true}, {1, Value("-1"), false},
    };
    auto& hub = AppNotifyCenter::shared();
    for (const auto& c : cases) {
        // The hub is shared and keeps its value, so each row stores its own state before asking.
        hub.updateValue(c.preState, "preState", HubValueKind::PlayAttribute, false);
        EXPECT_EQ(delegate->validateMenuItem(plat::MenuItem("", c.tag)), c.enabled)
            << c.tag << " " << plat::json::serialize(c.preState);
    }
}

TEST_F(AppDelegateTest, HelpOpensTheConfiguredAddressWithVersionAndDevice) {
    plat::SystemInfo::emulate(plat::SystemInfo::Emulation{{6, 1, 7}, std::nullopt, std::nullopt});
    // The address already has a query, so the version and device are expected to follow with "&"
    // rather than "?". The emulated system 6.1.7 appears as device=6.1.7.
    fakes.helpAddress = "https://help.example/faq?from=client";
    delegate->helpDidClicked();
    const std::string expected =
        "https://help.example/faq?from=client&ver=" + std::to_string(ApplicationInfo::appVersion()) + "&device=6.1.7";
    EXPECT_EQ(fakes.log->events(), (Events{"openURL " + expected}));

    fakes.log->clear();
    // With no configured address, the click must open nothing at all, not an address made of the
    // parameters alone.
    fakes.helpAddress.reset();
    delegate->helpDidClicked();
    EXPECT_TRUE(fakes.log->events().empty());
    // The emulation is set through a static function and would outlast this test, so it is taken
    // back here.
    plat::SystemInfo::emulate(std::nullopt);
}

TEST_F(AppDelegateTest, WebViewMenuTitleFollowsTheDefaultAndTheItemSwitchesIt) {
    const auto item = std::make_shared<plat::MenuItem>();
    delegate->setMenuItem(item);
    auto& defaults = plat::UserDefaults::standard();
    // The default lives in shared storage, and a value left by an earlier run would turn the
    // expected titles round.
    defaults.removeObjectForKey(kKey4UserWebView);
    plat::Application::shared().finishLaunching();
    // The title names the engine the item would switch to, not the one chosen now. With the
    // default unset it offers WebView, and once the click has stored true it offers WKWebView.
    EXPECT_EQ(item->title(), "切换到WebView内核（重启后生效）");

    delegate->menuItemDidClicked();
    EXPECT_TRUE(defaults.boolForKey(kKey4UserWebView));
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(item->title(), "切换到WKWebView内核（重启后生效）");
    delegate->menuItemDidClicked();
    EXPECT_FALSE(defaults.boolForKey(kKey4UserWebView));
}

TEST_F(AppDelegateTest, ControlAndConfigMenuActions) {
    delegate->controlMenuClick(plat::MenuItem("Next", 3));
    delegate->configClick();
    EXPECT_EQ(fakes.log->events(), (Events{"hotKey 3", "restoreToStartShowWindow",
                                           R"(showWebNameView MainForm {"type":"config","status":"show"})"}));
}

TEST_F(AppDelegateTest, SleepAndWakeReachThePageAfterTheHomePageAppeared) {
    // Sleep and wake are posted to the workspace's own notification centre, not to the default
    // centre that carries the program's notifications.
    auto& center = workspace->notificationCenter();
    center.post(plat::kWorkspaceWillSleepNotification);
    RunLoop::main().runOnce();
    EXPECT_TRUE(eventsStartingWith("page").empty());

    launchAndShowHomePage();
    center.post(plat::kWorkspaceWillSleepNotification);
    center.post(plat::kWorkspaceDidWakeNotification);
    // The two commands may reach the page on later loop passes, so the loop runs until both are
    // there. The exact list below also shows that the sleep posted before the home page appeared
    // was dropped and not held back for later.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return eventsStartingWith("page").size() == 2; }, 5s));
    EXPECT_EQ(eventsStartingWith("page"), (Events{"page sleep", "page wake"}));
}

TEST_F(AppDelegateTest, LaunchKeepsTheSettingsReactionRegistersHotKeysAndOpensTheDatabaseFile) {
    launchAndShowHomePage();
    // Fatal on failure, because the next check reads through this object.
    ASSERT_TRUE(delegate->systemNotifyChange());
    // Defaults: banners on, global hot keys on.
    EXPECT_TRUE(delegate->systemNotifyChange()->notifyCenter());
    EXPECT_EQ(fakes.log->count("HotKey registerHotKey"), 1u);
    EXPECT_EQ(fakes.log->count("GlobalHotKey registerHotKey"), 1u);
    EXPECT_TRUE(CmdDataStack::shared().getStackObject("LocalHotKey"));
    EXPECT_TRUE(CmdDataStack::shared().getStackObject("GlobalHotKey"));
    EXPECT_EQ(db::DefaultDatabase::defaultConfiguration().file, DirectoryManager::localDBDirectory() / "plimo2.realm");
    EXPECT_EQ(db::DefaultDatabase::defaultConfiguration().schemaVersion, 2);
    // Writing and reading go through two separate temporary objects, so the value has to come from
    // storage they share and not from a member of either.
    WebModelBLL().setString("stored", "launch");
    EXPECT_EQ(WebModelBLL().stringWithKey("launch"), "stored");
    // The library's record kinds are there from the opening on.
    EXPECT_TRUE(db::succeeded(SongAndHashDAL().setHash("h", "/launch.mp3")));
    EXPECT_EQ(SongAndHashDAL().hashWithPath("/launch.mp3"), "h");
}

TEST_F(AppDelegateTest, TheTouchBarIsMadeOnceWithItsHandler) {
    const auto bar = delegate->makeTouchBar();
    ASSERT_NE(bar, nullptr);
    // A second call must hand back the same bar, so callers share one object and its handler.
    EXPECT_EQ(delegate->makeTouchBar(), bar);
    EXPECT_EQ(bar->customizationIdentifier(), "plimo.bar.delegatebar");
    // The handler lives with the delegate and answers the bar's items.
    EXPECT_NE(bar->itemForIdentifier("plimo.control.groupitem"), nullptr);
}

namespace {

// One entry of the start's record: "mark <step>" for a start-up mark of the
// tasks, the delegate or the procedures, named by the task whose definition
// in StartInitTasks.cpp holds its line or else by its file and function;
// "effect <event>" for what a fake was asked; "… (background)" when written
// off the main thread.
Events startRecord(const std::string& logText) {
    // Pairs of line number and task name, in rising order because the source is read from top to
    // bottom. If the source cannot be read the list stays empty, and marks from it keep their file
    // and function as name.
    std::vector<std::pair<int, std::string>> taskLines;
    const auto source = plat::readWholeFile(std::filesystem::path(PLIMO_SOURCE_DIR) / "src/shell/StartInitTasks.cpp");
    std::istringstream sourceLines(source.value_or(""));
    // Matches definitions that start in the first column and have no parameters, with the brace on
    // the same line. A task method written in another shape would be passed over, and its marks
    // would be credited to the definition above it.
    const std::regex definition(R"(^void (\w+)::\w+\(\) \{)");
    std::string line;
    for (int number = 1; std::getline(sourceLines, line); ++number) {
        std::smatch found;
        if (std::regex_search(line, found, definition)) taskLines.emplace_back(number, found[1]);
    }
    // The groups are the star after the thread number, the source file, the function and the line
    // of the mark. The pattern is tied to the log's line format, so a change of that format leaves
    // the record empty.
    const std::regex mark(R"(\]\[\d+, \d+(\*?)\]\[[^\]]*\]\[StartupCrashMark\]\[([^,]+), (\w+), (\d+)\]\[Info:mark$)");
    const std::regex effect(R"(\]\[\d+, \d+(\*?)\]\[[^\]]*\]\[Effect\]\[[^\]]*\]\[Info:(.*)$)");
    Events record;
    std::istringstream logLines(logText);
    while (std::getline(logLines, line)) {
        std::smatch found;
        std::string entry;
        if (std::regex_search(line, found, mark)) {
            // Steps inside the tasks mark only the first time a process
            // makes their objects; the start's own steps mark every time.
            if (found[2] != "StartInitTasks.cpp" && found[2] != "AppDelegate.cpp" && found[2] != "AppProcedures.cpp")
                continue;
            std::string step = found[2].str() + " " + found[3].str();
            if (found[2] == "StartInitTasks.cpp") {
                const int at = std::stoi(found[4]);
                // The list is in rising order and the loop does not stop early, so the last
                // definition at or above the mark wins. With definitions at 10 and 30, a mark at
                // 25 takes the task of 10 and one at 30 takes the task of 30.
                for (const auto& [number, task] : taskLines)
                    if (number <= at) step = task;
            }
            entry = "mark " + step;
        } else if (std::regex_search(line, found, effect)) {
            entry = "effect " + found[2].str();
        } else {
            continue;
        }
        // The star after the thread number stands for the main thread. Entries without it get the
        // suffix by which later checks tell the two apart.
        record.push_back(found[1] == "*" ? entry : entry + " (background)");
    }
    return record;
}

// The record's main-thread entries, each run of equal entries as one.
Events mainThreadSteps(const Events& record) {
    Events steps;
    for (const auto& entry : record) {
        // Background entries are dropped before runs are joined, so one that falls between two
        // equal main-thread entries does not split them: a, b (background), a becomes a single a.
        // The result then does not depend on how the threads interleave.
        if (entry.ends_with(" (background)")) continue;
        if (steps.empty() || steps.back() != entry) steps.push_back(entry);
    }
    return steps;
}

// Occurrences count from 1, and the counter drops only on a match: in {a, b, a} the second a is at
// 2. A missing entry gives record.size(), which compares greater than any real position, so
// callers must test for it separately.
std::size_t positionOf(const Events& record, const std::string& entry, std::size_t occurrence = 1) {
    for (std::size_t i = 0; i < record.size(); ++i)
        if (record[i] == entry && --occurrence == 0) return i;
    return record.size();
}

}  // namespace

TEST_F(AppDelegateTest, StartRunsItsPhasesInOneOrderOfMarksAndEffects) {
    test::TempDir logFolder;
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Info);
    ASSERT_TRUE(appender.open(logFolder.path(), "plimo"));
    // From here the fakes' events also go into the program's log, so marks and effects share one
    // sequence and can be compared for order.
    fakes.log->intoAppLog = true;
    // The main form's loading posts this from inside its procedure.
    fakes.startupProcedures->onMainForm = [] { plat::NotificationCenter::defaultCenter().post(kFrameIsReady); };
    delegate->applicationWillFinishLaunching();
    plat::Application::shared().deliverURLEvent("plimo://order");
    // This posts kFrameIsReady a second time, after the main form's hook already did so during
    // launch. The expected list holds the frame's steps once, inside the launch, so the repeat
    // must add nothing.
    launchAndShowHomePage();
    for (int pass = 0; pass < 3; ++pass) RunLoop::main().runOnce();
    fakes.log->intoAppLog = false;
    // The log is closed before the folder is read, so the record is taken from a finished log that
    // later background work no longer extends.
    appender.close();

    const auto record = startRecord(test::readLogFolder(logFolder.path()));
    const Events expected = {
        "mark AppDelegate.cpp applicationDidFinishLaunching",
        "effect loadConfigFromLocal",
        "mark ZQToleranceTask",
        "mark ZQDockIconTask",
        "mark ZQConfigTask",
        "effect HotKey registerHotKey",
        "effect GlobalHotKey registerHotKey",
        "mark ZQConfigTask",
        "mark ZQAppProceduresTask",
        "mark AppProcedures.cpp createProceduresWithStartTime",
        "effect startup listenToMediakey",
        "mark AppProcedures.cpp createProceduresWithStartTime",
        "effect procedure managers",
        "effect procedure mainForm",
        // The host-list task goes to its queue here, before the menu bar.
        "mark AppDelegate.cpp innerFrameIsReadyNotify",
        "mark ZQAppProceduresTask",
        "mark ZQStatusBarTask",
        "effect startup makeStatusBarWrapper",
        "effect makeNotifyCenter",
        "mark ZQStatusBarTask",
        "mark ZQDownloaderTask",
        "effect startup makeDownloader",
        "mark ZQDownloaderTask",
        "mark AppDelegate.cpp applicationDidFinishLaunching",
        "mark AppDelegate.cpp innerHomePageIsReadyNotify",
        "mark ZQWorkspaceStatusTask",
        "mark AppDelegate.cpp innerHomePageIsReadyNotify",
        // At the main loop's next wait.
        "mark ZQUrl2RunTask",
        "effect sendLaunchInfo plimo://order",
        "mark ZQUrl2RunTask",
    };
    EXPECT_EQ(mainThreadSteps(record), expected) << testing::PrintToString(record);

    // The host-list task, queued between the frame's second and third marks,
    // may or may not have run by now; never before it was queued.
    const auto hostListQueued = positionOf(record, "mark AppDelegate.cpp innerFrameIsReadyNotify", 2);
    ASSERT_LT(hostListQueued, record.size());
    const auto hostListRan = positionOf(record, "mark ZQAckServiceTask (background)");
    // A missing entry is accepted here, since the task may not have run yet. The order is checked
    // when there is something to compare.
    if (hostListRan < record.size()) {
        EXPECT_GT(hostListRan, hostListQueued);
    }

    // The configuration refresh is sent off once the after-start phases ran
    // on the main thread: after the third of the home page's marks.
    const auto homePageMarks = positionOf(record, "mark AppDelegate.cpp innerHomePageIsReadyNotify", 3);
    // Positions refer to the full record, where the home page's three marks are separate. The
    // expected list above shows just two, because neighbouring equal marks are joined there.
    ASSERT_LT(homePageMarks, record.size());
    EXPECT_GT(positionOf(record, "effect updateConfigInBackground (background)"), homePageMarks)
        << testing::PrintToString(record);
    // The check above would also pass if the refresh were missing, as its position would then be
    // record.size(). This one makes sure it really was recorded.
    EXPECT_LT(positionOf(record, "effect updateConfigInBackground (background)"), record.size());
}
