/*
 * Shows pages in real content windows and follows messages between their JavaScript and the native
 * command handlers in both directions. Pages are mostly served from a temporary folder under
 * "adzip", and some content comes from a loopback HTTP server to see what a foreign host can
 * reach. A page usually writes what it heard into its title, which the tests poll while the main
 * loop runs. Handlers, protocol classes and builders are filed in registries shared by the
 * process, so they go in before the page opens and come out again at the end.
 */
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "library/files/FilesServices.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "platform/app/ClassRegistry.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/net/PublicAddress.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/value/Json.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "player/playback/ZQAudioPlayer.h"
#include "player/playback/ZQTovuPlayerManager.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/ShellFilesServices.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/CmdChainServices.h"
#include "shell/commands/CommonCmdHandler.h"
#include "shell/services/ShellServices.h"
#include "shell/web/TrustedPages.h"
#include "shell/web/WebViewBridgeScript.h"
#include "shell/web/WebViewController.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include "../RecordingCmdHandler.h"
#include "platform/desktop/DesktopFixture.h"
#include "support/GeneratedMedia.h"
#include "support/LoopbackHttpServer.h"
#include "support/PlayedAudio.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/StreamPlayTasks.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// A content window from the registry shows a page in WebKit, and the page
// and the native side talk through the bridge both ways.

namespace {

using plat::Value;

constexpr const char* kFolderProtocol = "BridgeTestFolderProtocol";

class FolderProtocol final : public plat::UrlProtocolClass {
public:
    explicit FolderProtocol(std::filesystem::path root) : root_(std::move(root)) {}
    bool canInitWithRequest(const std::string& url) const override { return url.starts_with("adzip://"); }
    void startLoading(const std::string& url, plat::SchemeAnswer answer) const override {
        const auto slash = url.find('/', std::string("adzip://").size());
        const auto file = root_ / url.substr(slash == std::string::npos ? url.size() : slash + 1);
        if (const auto text = plat::readWholeFile(file)) {
            answer(plat::SchemeResponse{{text->begin(), text->end()}, "text/html"});
        } else {
            // A file that cannot be read is still answered, with an error, so the request is not
            // left waiting.
            answer(plat::Error("NSURLErrorDomain", -1100));
        }
    }

private:
    const std::filesystem::path root_;
};

/// Serves the test's page package as "adzip" files: the path of the URL
/// names a file of the folder.
class AdzipPackage {
public:
    AdzipPackage() {
        // folder_ is a member and so already exists when this body runs; the protocol gets its
        // path now, and files added later are found because each request reads the folder afresh.
        plat::UrlProtocolRegistry::shared().registerClass(kFolderProtocol,
                                                          std::make_shared<FolderProtocol>(folder_.path()));
    }
    // The body runs before folder_ is destroyed, so the class leaves the registry before its files
    // go.
    ~AdzipPackage() { plat::UrlProtocolRegistry::shared().unregisterClass(kFolderProtocol); }
    // Two objects would share one registered name, and the first to go would unregister the class
    // the other still needs.
    AdzipPackage(const AdzipPackage&) = delete;
    AdzipPackage& operator=(const AdzipPackage&) = delete;

    const std::filesystem::path& folder() const { return folder_.path(); }
    // ASSERT_TRUE leaves only this function: on a failed write the failure is recorded, but the
    // calling test goes on.
    void add(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(plat::writeFileAtomically(folder_ / name, text, 0644));
    }

private:
    test::TempDir folder_;
};

/// Our page: the bridge setup, then a registration and a routed command,
/// whose replies end up in the title.
std::string bridgePage(const std::string& extra = {}) {
    // The bridge script comes first because the calls below use window.external.Supercall. The
    // title is written only when both replies are in, in the order [a, b] whichever came first, so
    // a title that is not empty means both commands were answered. window.posted is set after both
    // calls and shows that the script got past them, answered or not.
    return "<html><head><script>" + webViewBridgeScript() + R"JS(
        window.WebSupercall = function (d) { window.received = d; };
        var replies = {};
        function show() { if (replies.a && replies.b) document.title = JSON.stringify([replies.a, replies.b]); }
        window.external.Supercall({cmd: 11, subCmd: 2, params: {registers: [22, 23]}}, function (r) { replies.a = r; show(); });
        window.external.Supercall({cmd: 11, subCmd: 5, params: {x: 41}}, function (r) { replies.b = r; show(); });
        window.posted = true;
        </script></head><body style="background:transparent">)JS" +
           extra + "</body></html>";
}

/// The hub is made once per process, by the first one to ask for it, and
/// every page asks as it opens. Made before any test, it follows the audio
/// player, as the application makes it, whichever tests ran first.
class HubFollowingThePlayer : public ::testing::Environment {
public:
    void SetUp() override { AppNotifyCenter::makeShared({ZQAudioPlayer::shared(), nullptr}); }
};

// The initialiser does the work: it runs before main starts the tests, and GoogleTest takes
// ownership of the environment. The variable itself is not read, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const hubEnvironment =
    ::testing::AddGlobalTestEnvironment(new HubFollowingThePlayer);

class PageBridgeDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        WebViewController::registerBuilder();
        // The registry is new for each test and needs its frame types and URL type name before
        // shownPage asks it for a controller.
        registry->setFrameTypeStoryBoard({"", "Content"});
        registry->setUrlTypeName(WebViewController::kBuilderName);
        // A recording handler filed under the common handler's name keeps each command that
        // reaches it and answers with x plus one: the bridge page sends x = 41 and should see echo
        // 42.
        handler = test::RecordingCmdHandler::filed(
            "CommonCmdHandler",
            [this](std::int64_t cmd, std::int64_t subCmd, const Value& params, const plat::ScriptReply&,
                   ProgressCmdDelegate&) -> std::optional<Value> {
                routed.emplace_back(Value{{"cmd", cmd}, {"subCmd", subCmd}, {"params", params}});
                return Value{{"status", true}, {"msg", ""}, {"echo", params["x"].toInt() + 1}};
            });
    }
    void TearDown() override {
        // These settings outlive the fixture. TearDown also runs when an ASSERT ended the test
        // early, so the next test starts from the same state.
        handler->unfile();
        setTrustedPageDomains({kServicePageDomain});
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
    }

    /// The page shown from the test's own registry, or from `windows`.
    std::shared_ptr<WebViewController> shownPage(const std::string& name, const std::string& address,
                                                 WindowManager* windows = nullptr) {
        // The order is make, show, then load, and the call returns once loading has finished or
        // timed out. A timeout is recorded as a failure but the controller is still returned; null
        // means that no web view controller was made. The checks are EXPECTs because GoogleTest's
        // ASSERTs cannot be used in a function that returns a value.
        if (!windows) windows = registry.get();
        auto controller = std::dynamic_pointer_cast<WebViewController>(
            windows->webViewControllerWithFrameType(FrameType::ContentWindow, name));
        EXPECT_TRUE(controller);
        if (!controller) return nullptr;
        EXPECT_TRUE(std::dynamic_pointer_cast<ContentWindow>(controller->window()));
        EXPECT_TRUE(windows->showViewController(controller, "", ShowType::Child));
        controller->loadwithParam(Value{{"address", address}});
        EXPECT_TRUE(
            desktoptest::runUntil([&] { return controller->loadFinish(); }, test::scaled(std::chrono::seconds(30))))
            << "the page " << address << " never loaded";
        return controller;
    }

    // Made anew with each fixture object, before SetUp, so windows of one test are not found in
    // the registry of the next.
    std::shared_ptr<WindowManager> registry = WindowManager::create();
    std::vector<Value> routed;
    std::shared_ptr<test::RecordingCmdHandler> handler;
};

}  // namespace

TEST_F(PageBridgeDesktop, AnOfflinePageTalksWithTheNativeSideBothWays) {
    const AdzipPackage package;
    package.add("index.html", bridgePage());
    const auto controller = shownPage("BridgePage", "y.plimo.com/index.html");
    ASSERT_TRUE(controller);
    auto& web = *controller->webView()->webView();
    // The address was given without a scheme; the page must have been opened under "adzip", or the
    // folder protocol would not have served it.
    EXPECT_EQ(web.url(), "adzip://y.plimo.com/index.html");

    Value title;
    EXPECT_TRUE(desktoptest::runUntil([&] {
        title = desktoptest::evaluated(web, "document.title");
        return !title.toString().empty();
    })) << "the page never got both replies";
    // Entry 0 answers the registration, 11/2, and entry 1 the routed command, 11/5.
    const Value replies = plat::json::parse(title.toString()).value_or(Value());
    EXPECT_EQ(replies[0]["status"], Value(true)) << title.toString();
    EXPECT_EQ(replies[0]["msg"], Value("")) << title.toString();
    EXPECT_EQ(replies[1]["status"], Value(true)) << title.toString();
    EXPECT_EQ(replies[1]["echo"].toInt(), 42) << title.toString();
    // An ASSERT, because the next line reads routed[0]. The registration was answered too, yet it
    // must not show up here.
    ASSERT_EQ(routed.size(), 1u) << "only the routed command reaches the chain";
    EXPECT_EQ(routed[0]["subCmd"].toInt(), 5);
    // The delegate holds the numbers the page sent in "registers". The value is optional, and an
    // empty one compares unequal to the set.
    EXPECT_EQ(controller->webSuperCallDelegate()->registerStrings(), (std::set<std::int64_t>{22, 23}));

    // A native message reaches the page's WebSupercall as data, whatever its text.
    const std::string hostile = R"x("); window.pwned = 1; (" </script> ' \ )x";
    controller->executeCommand(Value{{"cmd", 21}, {"subCmd", 3}, {"data", Value{{"text", hostile}}}});
    Value received;
    // Before a message arrives window.received is undefined, which JSON.stringify would not turn
    // into text; "|| null" makes it "null", the value the poll waits to see replaced.
    EXPECT_TRUE(desktoptest::runUntil([&] {
        received = desktoptest::evaluated(web, "JSON.stringify(window.received || null)");
        return received.toString() != "null";
    })) << "the native message never reached WebSupercall";
    EXPECT_EQ(plat::json::parse(received.toString()).value_or(Value()),
              (Value{{"cmd", 21}, {"subCmd", 3}, {"data", Value{{"text", hostile}}}}));
    // Pasted unescaped into a script, the text would close the quoted string and set window.pwned.
    // That it is still undefined shows the text was carried as data.
    EXPECT_EQ(desktoptest::evaluated(web, "typeof window.pwned").toString(), "undefined");

    controller->callFunction("refresh", Value{{"n", 1}});
    // Each message overwrites window.received, so the poll sees the earlier one until this one
    // lands. The comparison is on the exact text, so the order of the keys counts as well.
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return desktoptest::evaluated(web, "JSON.stringify(window.received)").toString() ==
               R"({"funName":"refresh","data":{"n":1}})";
    }));

    // Two flags, so that a result of false ends the wait at once and fails on its own check. The
    // callback writes to these locals, which is why the test waits for it before going on.
    bool injected = false;
    bool answered = false;
    controller->injectWebViewBridgeScript([&](bool result) {
        injected = result;
        answered = true;
    });
    EXPECT_TRUE(desktoptest::runUntil([&] { return answered; }));
    EXPECT_TRUE(injected);
    registry->closeViewController(controller);
}

TEST_F(PageBridgeDesktop, APageFromAnUntrustedHostReachesNothing) {
    const test::TempDir folder;
    ASSERT_TRUE(plat::writeFileAtomically(folder / "index.html", bridgePage(), 0644));
    const test::LoopbackHttpServer server(folder.path());
    ASSERT_NE(server.port(), 0);
    const auto controller = shownPage("HttpPage", server.url("index.html"));
    ASSERT_TRUE(controller);
    auto& web = *controller->webView()->webView();
    // posted turns true only after both Supercall calls were made, so the checks below judge what
    // became of the messages and not whether the page ran.
    EXPECT_TRUE(desktoptest::runUntil([&] { return desktoptest::evaluated(web, "window.posted === true").toBool(); }))
        << "the page never posted";
    // Give the posts time to arrive, were they let through.
    desktoptest::runUntil([] { return false; }, test::scaled(std::chrono::milliseconds(500)));
    // Three places could show a message let through: the handler chain, the registrations kept by
    // the delegate, and the title, which the page writes only after getting both replies.
    EXPECT_TRUE(routed.empty());
    EXPECT_FALSE(controller->webSuperCallDelegate()->registerStrings());
    EXPECT_EQ(desktoptest::evaluated(web, "document.title").toString(), "");
    registry->closeViewController(controller);
}

TEST_F(PageBridgeDesktop, AForeignFrameInOurPageIsNotLoaded) {
    const test::TempDir folder;
    // The frame has no bridge script and posts straight to WebKit's message handler. Its subCmd 9
    // is used by no other page here, so it can be told apart from the page's own 5.
    ASSERT_TRUE(plat::writeFileAtomically(folder / "frame.html", R"(<html><head><script>
        window.webkit.messageHandlers.Supercall.postMessage({cmd: 11, subCmd: 9});
        </script></head><body>frame</body></html>)",
                                          0644));
    const test::LoopbackHttpServer server(folder.path());
    ASSERT_NE(server.port(), 0);
    const AdzipPackage package;
    package.add("framed.html", bridgePage("<iframe src=\"" + server.url("frame.html") + "\"></iframe>"));
    const auto controller = shownPage("FramedPage", "y.plimo.com/framed.html");
    ASSERT_TRUE(controller);
    auto& web = *controller->webView()->webView();
    // The outer page must still work: its title shows that both of its own commands were answered.
    EXPECT_TRUE(
        desktoptest::runUntil([&] { return !desktoptest::evaluated(web, "document.title").toString().empty(); }));
    // A logged header means that the request for the frame reached the server, so the wait below
    // starts when an answer could be on its way.
    EXPECT_TRUE(desktoptest::runUntil([&] { return !server.headerLog().empty(); }))
        << "the page never asked for its frame";
    // Give the frame's post time to arrive, were its page let in.
    desktoptest::runUntil([] { return false; }, test::scaled(std::chrono::milliseconds(1000)));
    // The one entry is the page's own 11/5.
    EXPECT_EQ(routed.size(), 1u);
    for (const auto& command : routed)
        EXPECT_NE(command["subCmd"].toInt(), 9) << "the foreign frame reached the bridge";
    registry->closeViewController(controller);
}

TEST_F(PageBridgeDesktop, APagesPopUpMenuAnswersTheItemClicked) {
    // The recorder would answer 11/5 itself, so it makes way for the real handler, which opens the
    // menu.
    handler->unfile();
    CmdChainManager::shared().addCmdHandler(
        std::make_shared<CommonCmdHandler>(MainPageFunction(), plat::isPublicUnicastAddress));
    const AdzipPackage package;
    package.add("menu.html", "<html><head><script>" + webViewBridgeScript() + R"JS(
        window.WebSupercall = function (d) {};
        window.popMenu = function () {
            window.external.Supercall({cmd: 11, subCmd: 5, params: {x: 30, y: 30, menus: [
                {id: 4, text: "First"}, {id: 0}, {id: 9, text: "Second"}]}},
                function (r) { document.title = JSON.stringify(r); });
        };
        </script></head><body style="background:transparent"></body></html>)JS");
    const auto controller = shownPage("MenuPage", "y.plimo.com/menu.html");
    ASSERT_TRUE(controller);
    auto& web = *controller->webView()->webView();
    const plat::Rect frame = controller->window()->frame();
    // The menu opens at the pointer: over our window.
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(int(frame.midX())),
                                std::to_string(int(frame.midY()))})
                  .exitCode,
              0);

    // The menu tracks in the event-tracking mode: the click comes from a timer of that mode.
    bool clicked = false;
    // The timer repeats every 50 ms until the item is on the screen. It stops itself before
    // clicking, so the click is made once even if handling it takes longer than one interval.
    const auto clicker =
        plat::RunLoopTimer::create(std::chrono::milliseconds(50), true, [&](plat::RunLoopTimer& timer) {
            const auto at = desktoptest::shownMenuItem("Second");
            if (!at) return;
            timer.invalidate();
            clicked = test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(at->first),
                                        std::to_string(at->second), "click", "1"})
                          .exitCode == 0;
        });
    // Added before the page opens its menu, so the menu cannot start tracking with nothing there
    // to click it.
    plat::RunLoop::main().addTimer(clicker, plat::RunLoopMode::EventTracking);
    // The comma expression makes the result a plain true in place of popMenu's undefined.
    desktoptest::evaluated(web, "popMenu(), true");

    Value title;
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            title = desktoptest::evaluated(web, "document.title");
            return !title.toString().empty();
        },
        test::scaled(std::chrono::seconds(30))))
        << "the menu was never answered";
    // If the item never appeared the timer is still running, and its callback refers to locals of
    // this test.
    clicker->invalidate();
    EXPECT_TRUE(clicked) << "the menu never showed its item";
    // The id is that of "Second", the third entry, so the answer carries the item's own id and not
    // its position.
    EXPECT_EQ(plat::json::parse(title.toString()).value_or(Value()),
              (Value{{"status", true}, {"msg", ""}, {"data", Value{{"id", 9}}}}));
    registry->closeViewController(controller);
    // The handler was added without keeping a pointer to it, so it is looked up by class name.
    // Left in the chain, it could take commands meant for a later test's handler.
    const auto& chain = CmdChainManager::shared().chain();
    if (const auto it = chain.find(CommonCmdHandler::kClassName); it != chain.end()) {
        CmdChainManager::shared().removeCmdHandler(it->second);
    }
}

namespace {

/// Our page asks to play a song once it has registered for 22, and keeps the
/// names of the play states it hears in its title.
std::string playingPage(const Value& song) {
    // The play command is sent from inside the registration's reply. Sent side by side, the first
    // state could come before the page was registered for 22. Names are only ever appended, giving
    // a title such as "start,play,end".
    return "<html><head><script>" + webViewBridgeScript() + R"JS(
        var names = [];
        window.WebSupercall = function (d) {
            if (d.cmd === 22 && d.subCmd === 1) { names.push(d.data.type); document.title = names.join(","); }
        };
        window.external.Supercall({cmd: 11, subCmd: 2, params: {registers: [22]}}, function () {
            window.external.Supercall({cmd: 13, subCmd: 1, params: )JS" +
           plat::json::serialize(song) + R"JS(}, function (r) { window.playReply = r; });
        });
        </script></head><body></body></html>)JS";
}

}  // namespace

// The main road in WebKit: the page's 13/1 reaches the music handler and the
// real audio player, whose play tasks are served over real cache streams.
TEST_F(PageBridgeDesktop, APagePlaysASongAndHearsItsStates) {
    // Declared first and so destroyed last: the play tasks and the played file both use this
    // folder.
    const test::TempDir dir;
    ZQAudioPlayer::installPlayTaskSource(std::make_shared<test::StreamPlayTasks>(dir.path()));
    // Filed as the application delegate files them: the play states reach
    // the page through the native-to-page handlers.
    const auto chain = cmdChainService(shellCmdHandlerServices());
    chain->addCmdHandler("MusicCmdHandler");
    for (const char* name : {"CommonWebCmdHandler", "PlayWebCmdHandler", "MusicWebHandler"})
        chain->addWebCmdHandler(name);
    const auto song = test::generatedMedia("tone.flac");
    const auto wav = dir / "played.wav";
    // Set before the page opens, since the page asks for its song by itself while loading. The
    // sound goes to a WAV file that can be compared with the song afterwards.
    const test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());

    const AdzipPackage package;
    package.add("play.html", playingPage(Value{{"songName", "Singer - Tone"},
                                               {"path", song.string()},
                                               {"ext", "flac"},
                                               {"size", static_cast<std::uint64_t>(std::filesystem::file_size(song))},
                                               {"quality", "sq"},
                                               {"duration", 2000},
                                               {"privilege", 0},
                                               {"singer", "Singer"}}));
    // Native-to-page commands find their page in the shared registry.
    auto& windows = WindowManager::shared();
    // SetUp prepared only the fixture's own registry, so the shared one needs the same settings
    // before it can make the page.
    windows.setFrameTypeStoryBoard({"", "Content"});
    windows.setUrlTypeName(WebViewController::kBuilderName);
    const auto controller = shownPage("PlayPage", "y.plimo.com/play.html", &windows);
    ASSERT_TRUE(controller);
    auto& web = *controller->webView()->webView();
    std::string title;
    // The title is a growing list, so states that come between two looks are not lost. The limit
    // is longer than elsewhere because the song has to play to its end.
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            title = desktoptest::evaluated(web, "document.title").toString();
            return title.find("end") != std::string::npos;
        },
        test::scaled(std::chrono::seconds(60))))
        << "the page heard " << title;
    const Value reply =
        plat::json::parse(desktoptest::evaluated(web, "JSON.stringify(window.playReply)").toString()).value_or(Value());
    EXPECT_EQ(reply["status"].toInt(), 1) << reply;
    EXPECT_EQ(reply["errorCode"].toInt(), 0) << reply;
    std::vector<std::string> named;
    std::stringstream names(title);
    // Other states are dropped, but order and repeats still count: "start,x,play,end" passes,
    // while a second "play" would not.
    for (std::string name; std::getline(names, name, ',');) {
        if (name == "start" || name == "play" || name == "end") named.push_back(name);
    }
    EXPECT_EQ(named, (std::vector<std::string>{"start", "play", "end"})) << title;
    // Compared only after "end" was heard, when the whole song has gone to the file.
    test::expectPlayedAsDecoded(wav, song);

    windows.closeViewController(controller);
    const auto& player = ZQAudioPlayer::shared();
    player->stop();
    // Stopping may take further turns of the main loop. The engine has to be at rest before its
    // task source is removed and the folder with its streams is deleted.
    EXPECT_TRUE(desktoptest::runUntil([&] {
        const PlimoPlayer::EngineState state = player->player()->getStatus();
        return state == PlimoPlayer::EngineState::Idle || state == PlimoPlayer::EngineState::Stopped;
    }));
    ZQAudioPlayer::installPlayTaskSource(nullptr);
    // The handlers were added by name, so they are fetched from the chains to be removed. The loop
    // takes the first entry afresh each time, as removing one changes the map being walked.
    auto& manager = CmdChainManager::shared();
    manager.removeCmdHandler(manager.chain().at("MusicCmdHandler"));
    while (!manager.webChain().empty()) manager.removeWebCmdHandler(manager.webChain().begin()->second);
}

// Files dropped from a file manager on the main form's page come back to it
// as opened files (22/6, "drag"), the declared kinds only, in drop order.
TEST_F(PageBridgeDesktop, FilesDroppedOnTheMainFormReachItsPageAsLocalSongs) {
    // The declared document types decide what a drop takes.
    const struct Resources {
        // Member initialisers run before the constructor body, so this holds the old folder when
        // the new one is set. The destructor puts it back even if an ASSERT leaves the test early.
        const std::filesystem::path previous = plat::resourceFolder();
        Resources() { plat::setResourceFolder(PLIMO_RESOURCES); }
        ~Resources() { plat::setResourceFolder(previous); }
    } resources;
    // The main loop's idle notification, as the start makes it, sends
    // the collected files on.
    ZQDispatch::shared();
    // SetUp registered the builder without an open-file manager; it is registered again with one
    // before the page is made.
    WebViewController::registerBuilder(OpenFileWithPlimoManager::make());
    installFilesServices(shellFilesServices([] { return true; }));
    const auto chain = cmdChainService(shellCmdHandlerServices());
    for (const char* name : {"CommonWebCmdHandler", "PlayWebCmdHandler", "MusicWebHandler"})
        chain->addWebCmdHandler(name);
    const test::TempDir dir;
    const auto first = dir / "Singer-Title.mp3";
    const auto second = dir / "flac.flac";
    std::filesystem::copy_file(test::generatedMedia("tagged.mp3"), first);
    std::filesystem::copy_file(test::generatedMedia("tagged.flac"), second);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the drag begins.
    std::ofstream(dir / "notes.txt") << "words";

    const AdzipPackage package;
    package.add("main.html", "<html><head><script>" + webViewBridgeScript() + R"JS(
        window.WebSupercall = function (d) {
            if (d.cmd === 22 && d.subCmd === 6) document.title = JSON.stringify(d.data);
        };
        window.external.Supercall({cmd: 11, subCmd: 2, params: {registers: [22]}}, function () {});
        </script></head><body></body></html>)JS");
    auto& windows = WindowManager::shared();
    windows.setFrameTypeStoryBoard({"", "Content"});
    windows.setUrlTypeName(WebViewController::kBuilderName);
    // The page is shown under the main form's name, because it is the main form that is expected
    // to hear of dropped files.
    const auto controller = shownPage(std::string(AppWindows::kMainFormName), "y.plimo.com/main.html", &windows);
    ASSERT_TRUE(controller);
    int x = 0;
    int y = 0;
    GtkWindow* gtk = desktoptest::gtkWindowOf(*controller->window());
    ASSERT_NE(gtk, nullptr);
    gtk_window_get_position(gtk, &x, &y);
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtk, &width, &height);

    const auto uri = [](const std::filesystem::path& file) { return "file://" + file.string(); };
    // The text file sits between the two songs, so one drop shows both that it is left out and
    // that the others keep their order.
    const desktoptest::FileDragSource source(10, 10, {uri(first), uri(dir / "notes.txt"), uri(second)});
    // The drop goes to the middle of the window: at position 100,100 with a size of 400x300 that
    // would be 300,250.
    const auto drag = desktoptest::dragWithPointer(50, 50, x + width / 2, y + height / 2);
    auto& web = *controller->webView()->webView();
    std::string title;
    // The page sets its title only on 22/6, so any text in it means that the dropped files
    // arrived.
    ASSERT_TRUE(desktoptest::runUntil(
        [&] {
            title = desktoptest::evaluated(web, "document.title").toString();
            return !title.empty();
        },
        test::scaled(std::chrono::seconds(30))))
        << "the page heard no 22/6";
    const Value data = plat::json::parse(title).value_or(Value());
    EXPECT_EQ(data["source"], Value("drag")) << title;
    // Two of the three files; an ASSERT, because the lines below index both songs.
    ASSERT_EQ(data["songs"].size(), 2U) << title;
    EXPECT_EQ(data["songs"][0]["path"], Value(first.string()));
    EXPECT_EQ(data["songs"][0]["singerName"], Value("Singer"));
    // Lengths from 1900 to 2100 pass, so the test does not hang on an exact figure for the MP3.
    EXPECT_NEAR(data["songs"][0]["duration"].toDouble(), 2000, 100) << title;
    EXPECT_EQ(data["songs"][1]["path"], Value(second.string()));

    // The page goes first, while the services and handlers it may still use are in place.
    windows.closeViewController(controller);
    installFilesServices({});
    auto& manager = CmdChainManager::shared();
    while (!manager.webChain().empty()) manager.removeWebCmdHandler(manager.webChain().begin()->second);
}
