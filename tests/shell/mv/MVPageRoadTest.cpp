// The music-video page on the road a user takes: the real main form on the
// desktop back-end shows a page through the real bridge; the page asks for
// the video page and a video; the video command reaches the installed
// look-up, the page controller and its player over the application's
// downloader, whose tracker stub answers with a throttled lighttpd address;
// the local proxy serves the download and the player decodes it, its sound
// on the manual device so that the test decides what is heard.
#include "download/center/ZQDownloadCenter.h"
#include "download/downloader/Downloader.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "mv/MVView.h"
#include "mv/MVViewShell.h"
#include "mv/MvQualityController.h"
#include "mv/MvVolumeController.h"
#include "mv/player/DownloaderMvSide.h"
#include "platform/app/ClassRegistry.h"
#include "platform/audio/ManualAudioDevice.h"
#include "platform/controls/Slider.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"
#include "platform/layer/TextLayer.h"
#include "platform/value/Json.h"
#include "platform/video/VideoPlayer.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Popover.h"
#include "platform/view/Window.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "platform/web/WebView.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/keys/HotKeyActions.h"
#include "player/keys/HotKeyHandler.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/CmdChainServices.h"
#include "shell/commands/MVVideoController.h"
#include "shell/mainform/MainFormController.h"
#include "shell/mv/MVPageShell.h"
#include "shell/mv/MVViewController.h"
#include "shell/web/WebViewBridgeScript.h"
#include "shell/web/WebViewController.h"
#include "views/mini/Slider.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include "CentreFixture.h"
#include "DownloaderFixture.h"
#include "TrackerFixture.h"
#include "platform/desktop/DesktopFixture.h"
#include "service/statistics/StatisticsManager.h"
#include "support/ChildProcess.h"
#include "support/GeneratedMedia.h"
#include "support/Lighttpd.h"
#include "support/PlayedAudio.h"
#include "support/Process.h"
#include "support/ProgramViewContext.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plat::ManualAudioDevice;
using plat::Value;

// Below the clips' own rates: the proxy serves the download as it arrives.
constexpr int kThrottleKBytesPerSecond = 6;
constexpr const char* kPageProtocol = "MVPageRoadPage";
constexpr int kFormWidth = 1000;
constexpr int kFormHeight = 690;

enum class Colour { Red, Green, Blue, White, Black, Other };

Colour colourOf(const std::array<int, 3>& rgb) {
    const auto high = [](int v) { return v > 190; };
    const auto low = [](int v) { return v >= 0 && v < 60; };
    if (high(rgb[0]) && high(rgb[1]) && high(rgb[2])) return Colour::White;
    if (high(rgb[0]) && low(rgb[1]) && low(rgb[2])) return Colour::Red;
    if (low(rgb[0]) && high(rgb[1]) && low(rgb[2])) return Colour::Green;
    if (low(rgb[0]) && low(rgb[1]) && high(rgb[2])) return Colour::Blue;
    if (low(rgb[0]) && low(rgb[1]) && low(rgb[2])) return Colour::Black;
    return Colour::Other;
}

/// Serves the test's page under "adzip", in place of the package.
class OnePageProtocol final : public plat::UrlProtocolClass {
public:
    explicit OnePageProtocol(std::string html) : html_(std::move(html)) {}
    bool canInitWithRequest(const std::string& url) const override { return url.starts_with("adzip://"); }
    void startLoading(const std::string&, plat::SchemeAnswer answer) const override {
        answer(plat::SchemeResponse{{html_.begin(), html_.end()}, "text/html"});
    }

private:
    const std::string html_;
};

/// The build's resources, for the page names and the view's pictures, with
/// the tracker's salts beside them, for the video's address.
class RoadResources {
public:
    RoadResources() : saved_(plat::resourceFolder()) {
        for (const auto& entry : fs::directory_iterator(PLIMO_RESOURCES))
            fs::create_symlink(entry.path(), folder_ / entry.path().filename());
        plat::Dictionary salts;
        for (const auto& [name, salt] : test::kFakeTrackerSalts) salts.set(name, salt);
        plat::plist::writeFile(folder_ / "TrackerSalts.plist", Value(salts));
        plat::setResourceFolder(folder_.path());
    }
    ~RoadResources() { plat::setResourceFolder(saved_); }
    RoadResources(const RoadResources&) = delete;
    RoadResources& operator=(const RoadResources&) = delete;

private:
    test::TempDir folder_;
    fs::path saved_;
};

/// The point at fractions (`across`, `down`) of a shown view, on the X
/// screen.
std::array<int, 2> onDisplay(const plat::View& view, double across = 0.5, double down = 0.5) {
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    const auto& window = *view.window();
    int left = 0;
    int top = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(desktoptest::gtkWindowOf(window))))
        gdk_window_get_origin(gdk, &left, &top);
    return {left + static_cast<int>(inWindow.minX() + inWindow.width() * across),
            top + static_cast<int>(window.frame().height() - inWindow.maxY() + inWindow.height() * down)};
}

/// Moves the display's pointer there, and clicks when asked.
// The pointer moves while the main loop runs, as under a user's hand. A loop
// blocked on the tool found the bars' one-second hide timer long overdue on
// a loaded machine, and could take it before the movement that keeps them.
bool pointerTo(const std::array<int, 2>& at, bool click = false) {
    std::vector<std::string> argv{"xdotool", "mousemove", "--sync", std::to_string(at[0]), std::to_string(at[1])};
    if (click) argv.insert(argv.end(), {"click", "1"});
    test::ChildProcess tool(argv);
    std::optional<test::ChildProcess::Ending> ending;
    desktoptest::runUntil([&] {
        ending = tool.waitForEnd(std::chrono::milliseconds(0));
        return ending.has_value();
    });
    return ending && ending->exitCode == 0;
}

bool mapped(const std::shared_ptr<plat::Popover>& popover) {
    GtkWindow* gtk = popover && popover->window() ? desktoptest::gtkWindowOf(*popover->window()) : nullptr;
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// The page: transparent where the video shows, a word of text so that it
/// counts as drawn, and `playMv()`, which asks for the video page and then
/// for the video in two qualities. It keeps the video page's notices.
std::string mvPage(const std::string& baseHash, const std::string& highHash) {
    return "<html><head><script>" + webViewBridgeScript() + R"JS(
        window.notices = [];
        window.WebSupercall = function (d) {
            if (d.cmd === 21 && d.subCmd === 8 && d.data && d.data.type === 'mv-recommend') window.notices.push(d.data.status);
        };
        window.external.Supercall({cmd: 11, subCmd: 2, params: {registers: [21, 22, 23, 24]}}, function () {});
        window.external.Supercall({cmd: 11, subCmd: 6, params: {data: [
            {name: 'transparent', x: 0, y: 0, width: )JS" +
           std::to_string(kFormWidth) + ", height: " + std::to_string(kFormHeight) + R"JS(}]}}, function () {});
        window.playMv = function () {
            window.external.Supercall({cmd: 11, subCmd: 1, params: {name: 'mv'}}, function () {});
            window.external.Supercall({cmd: 14, subCmd: 1, params: {title: 'Colours', singer: 'Singer',
                base: {hash: ')JS" +
           baseHash + "'}, high: {hash: '" + highHash + R"JS('}}}, function () {});
        };
        window.playOwnVideo = function (hash, path) {
            window.replies = [];
            window.external.Supercall({cmd: 14, subCmd: 1, params: {title: 'Own', singer: '',
                base: {hash: hash, path: path}}}, function (reply) { window.replies.push(reply.status); });
        };
        window.playMvAlone = function (hash) {
            window.external.Supercall({cmd: 14, subCmd: 1, params: {title: 'Alone', singer: '', base: {hash: hash}}},
                                      function () {});
        };
        </script></head>
        <body style="margin:0;background:transparent"><div style="position:fixed;right:2px;bottom:2px;font-size:9px">plimo</div></body></html>)JS";
}

class MVPageRoadTest : public testing::Test {
protected:
    void SetUp() override {
        // The settings hub hears the song player's volume, as in the program.
        AppNotifyCenter::makeShared({ZQAudioPlayer::shared(), nullptr});
        desktoptest::backend();
        ManualAudioDevice::shared().takePlayed();
        fs::create_directories(dir_ / "root");
        baseHash_ = servedClip("mvfast.mp4", "base.mp4");
        highHash_ = servedClip("mvcolours.mp4", "high.mp4");
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path(), kThrottleKBytesPerSecond);
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
        tracker_.setScripts(Value{{"/mv/" + baseHash_, trackerAnswer(baseHash_, "base.mp4")},
                                  {"/mv/" + highHash_, trackerAnswer(highHash_, "high.mp4")}});
        // The real peer-to-peer manager, which downloads a video that plays
        // without speed-up from its HTTP sources; no peer servers.
        ZQDownloadCenterOptions options = test::loopbackCentreOptions(reachability_);
        options.makeManager = ZQDownloadCenterOptions{}.makeManager;
        options.serverList.clear();
        options.makeTracker = [this] { return test::stubTracker(tracker_, 30); };
        centre_ = std::make_unique<ZQDownloadCenter>(std::move(options));
        downloader_ = Downloader::create(*centre_);

        auto& hub = AppNotifyCenter::shared();
        hub.readConfigFile(dir_ / "config.plist", DefaultConfig::defaultConfig(dir_ / "config.plist"));
        hub.updateValue(Value{{"status", 0}}, "playStatus", HubValueKind::PlayAttribute, true);

        // The page commands, filed as the application delegate files them.
        const auto chain = cmdChainService(shellCmdHandlerServices());
        for (const char* name : {"CommonCmdHandler", "MVCmdHandler"}) chain->addCmdHandler(name);
        chain->addWebCmdHandler("CommonWebCmdHandler");
        // The video page, installed as the application's wiring installs it.
        MVViewController::registerClasses(test::programViewContext());
        installMVGetController([] { return MVViewController::getController(); });
        MVViewShell::install(std::make_shared<MVPageShell>());
        MVViewController::installPlayerNeighbours([downloader = downloader_] {
            MvPlayerController::Neighbours neighbours;
            neighbours.downloads = std::make_shared<DownloaderMvSide>(downloader);
            neighbours.mark = [](std::shared_ptr<Mail> mail) { StatisticsManager::shared().mark(std::move(mail)); };
            return neighbours;
        });
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());

        WebViewController::registerBuilder();
        MainFormController::registerClass();
        plat::UrlProtocolRegistry::shared().registerClass(
            kPageProtocol, std::make_shared<OnePageProtocol>(mvPage(baseHash_, highHash_)));
        WindowManager::shared().setFrameTypeStoryBoard({"", "Content", "", ""});
        WindowManager::shared().setUrlTypeName(WebViewController::kBuilderName);
        form_ = MainFormController::getController();
        ASSERT_TRUE(form_);
        form_->loadwithParam(Value{{"address", "y.plimo.com/mv.html"}});
        form_->showWithHandler(nullptr);
        ASSERT_TRUE(desktoptest::runUntil(
            [&] {
                GtkWindow* gtk = desktoptest::gtkWindowOf(*form_->window());
                return form_->loadFinish() && gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
            },
            test::scaled(30s)))
            << "the main form never showed its page";
        ASSERT_TRUE(desktoptest::runUntil([&] { return form_->webSuperCallDelegate()->registerStrings().has_value(); }))
            << "the page did not register through the bridge";
    }

    void TearDown() override {
        if (HasFailure() && server_) {
            std::string asked;
            for (const Value& request : tracker_.requests()) asked += plat::json::serialize(request) + "\n";
            ADD_FAILURE() << "lighttpd served:\n" << server_->accessLog() << "the tracker was asked:\n" << asked;
        }
        auto& registry = WindowManager::shared();
        std::weak_ptr<MVViewController> page = page_;
        page_ = nullptr;
        if (const auto shown = registry.getViewController(MVViewController::name())) {
            page = std::dynamic_pointer_cast<MVViewController>(shown);
            registry.closeViewController(shown);
        }
        // The page's player reaches the downloader and through it the
        // centre: both go only once the registry has let the page go.
        EXPECT_TRUE(desktoptest::runUntil(
            [&] { return page.expired(); },
            test::scaled(std::chrono::seconds(static_cast<int>(WindowManager::kRemovedObjectsLifetime) + 10))))
            << "the video page outlived its release";
        if (form_) {
            form_->setDestroyWhenClose(true);
            registry.closeViewController(form_);
            form_ = nullptr;
        }
        AppNotifyCenter::shared().updateValue(Value{{"status", 0}}, "playStatus", HubValueKind::PlayAttribute, true);
        ZQAudioPlayer::shared()->setVolume(1.0f);
        AppNotifyCenter::shared().stop();
        PlayerShell::install(nullptr);
        MVViewController::installPlayerNeighbours(nullptr);
        installMVGetController(nullptr);
        MVViewShell::install(nullptr);
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        while (!manager.webChain().empty()) manager.removeWebCmdHandler(manager.webChain().begin()->second);
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(MVViewController::name());
        plat::ClassRegistry<NativeControllerClass>::shared().unregisterClass(MVViewController::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        plat::UrlProtocolRegistry::shared().unregisterClass(kPageProtocol);
        if (downloader_) downloader_->stopPreviousPlayingTask();
        ManualAudioDevice::shared().takePlayed();
    }

    /// Copies the generated clip `name` to the served `file`; its MD5.
    std::string servedClip(const std::string& name, const std::string& file) const {
        fs::copy_file(test::generatedMedia(name), dir_ / "root" / file);
        return test::runProcess({"md5sum", (dir_ / "root" / file).string()}).output.substr(0, 32);
    }
    Value trackerAnswer(const std::string& hash, const std::string& file) const {
        const Value entry{{"downurl", server_->url(file)},
                          {"filesize", static_cast<std::int64_t>(fs::file_size(dir_ / "root" / file))}};
        return Value{{"json", Value{{"data", Value{{hash, entry}}}}}};
    }

    plat::WebView& web() const { return *form_->webView()->webView(); }
    /// The page's `playMv()`, through the real bridge: the page asks, and
    /// the settings prefer `quality`.
    void pageAsksForTheVideo(std::int64_t quality) const {
        AppNotifyCenter::shared().updateValue(Value{{"PriorityPlayMv", quality}}, "Mv", HubValueKind::Settings, false);
        EXPECT_EQ(desktoptest::evaluated(web(), "playMv(), true"), Value(true));
    }
    std::vector<std::string> notices() const {
        const auto parsed =
            plat::json::parse(desktoptest::evaluated(web(), "JSON.stringify(window.notices)").toString());
        std::vector<std::string> statuses;
        if (parsed) {
            for (const Value& status : parsed->array()) statuses.push_back(status.toString());
        }
        return statuses;
    }

    /// The page once it has slid in and rests in the main view.
    std::shared_ptr<MVViewController> slidIn() {
        EXPECT_TRUE(desktoptest::runUntil([&] {
            page_ = std::dynamic_pointer_cast<MVViewController>(
                WindowManager::shared().getViewController(MVViewController::name()));
            return page_ && page_->isViewShowing() && page_->view()->superview() == form_->mainView() &&
                   !page_->mvView()->animating();
        })) << "the video page never slid in";
        return page_;
    }
    /// The video plays its address once the page has the player.
    bool playerMade() const {
        return desktoptest::runUntil([&] { return page_->mvPlayerController()->avPlayer() != nullptr; },
                                     test::scaled(60s));
    }
    /// What the page's player is at, for failure messages.
    std::string playerState() const {
        const auto controller = page_ ? page_->mvPlayerController() : nullptr;
        const auto av = controller ? controller->avPlayer() : nullptr;
        if (!av) return "no player";
        const auto& item = *av->currentItem();
        std::string ranges;
        for (const auto& range : item.loadedTimeRanges())
            ranges += " [" + std::to_string(range.start) + ", " + std::to_string(range.start + range.duration) + ")";
        return "status " + std::to_string(static_cast<int>(controller->playBackStatus())) + ", item " +
               std::to_string(static_cast<int>(item.status())) + ", at " + std::to_string(av->currentTime()) +
               ", rate " + std::to_string(av->rate()) + ", loaded" + ranges + ", shown " +
               std::to_string(av->counters().framesShown);
    }
    plat::VideoPlayer& player() const { return *page_->mvPlayerController()->avPlayer(); }

    /// (x, y) of the picture, from the window's top left: `across` and
    /// `down` are fractions of the aspect-fitted 16:9 picture in the view.
    std::array<int, 3> pictureAt(double across, double down) const {
        const auto view = page_->view();
        const plat::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        const double top = form_->window()->frame().height() - inWindow.maxY();
        const double pictureHeight = std::min(inWindow.height(), inWindow.width() * 9 / 16);
        const double pictureWidth = pictureHeight * 16 / 9;
        const double x = inWindow.minX() + (inWindow.width() - pictureWidth) / 2 + pictureWidth * across;
        const double y = top + (inWindow.height() - pictureHeight) / 2 + pictureHeight * down;
        return desktoptest::pixelAt(*form_->window(), static_cast<int>(x), static_cast<int>(y));
    }
    /// Off the middle, where the large paused control shows.
    std::array<int, 3> upper() const { return pictureAt(0.25, 0.25); }
    std::array<int, 3> lower() const { return pictureAt(0.25, 0.75); }
    bool shows(Colour colour) const {
        return desktoptest::runUntil([&] { return colourOf(upper()) == colour; }, test::scaled(60s));
    }
    /// The device plays until `seconds` of the video are heard, the main
    /// loop running meanwhile; the download goes on at its own pace.
    bool hearUntil(double seconds) const {
        return desktoptest::runUntil(
            [&] {
                if (player().currentTime() >= seconds - 1e-9) return true;
                ManualAudioDevice::shared().consume(1);
                return player().currentTime() >= seconds - 1e-9;
            },
            test::scaled(60s));
    }

    test::ScopedEnv sink_{"PLIMO_AUDIO_SINK", "manual"};
    test::TempDir dir_;
    RoadResources resources_;
    std::string baseHash_;
    std::string highHash_;
    std::unique_ptr<test::LighttpdServer> server_;
    test::TrackerServer tracker_;
    plat::Reachability reachability_;
    std::unique_ptr<ZQDownloadCenter> centre_;
    std::shared_ptr<Downloader> downloader_;
    std::shared_ptr<MainFormController> form_;
    std::shared_ptr<MVViewController> page_;
};

TEST_F(MVPageRoadTest, APageAsksAndTheVideoSlidesInPlaysInStepWithItsSoundAndSlidesOut) {
    pageAsksForTheVideo(1);
    ASSERT_TRUE(slidIn());
    EXPECT_EQ(page_->playingHash(), highHash_) << "the page's preferred quality";
    ASSERT_TRUE(playerMade()) << "the player never got the video's address";
    const std::string played = player().currentItem()->asset()->url();
    EXPECT_TRUE(played.starts_with("http://" + centre_->network().GetLocalServerAddr() + "/") &&
                played.ends_with("/k/" + highHash_ + ".mp4"))
        << "played through the local proxy while it downloads: " << played;
    EXPECT_TRUE(desktoptest::runUntil([&] { return notices() == std::vector<std::string>{"hide"}; }))
        << "the page hears of the load";

    ASSERT_TRUE(shows(Colour::Red)) << "the first second: " << desktoptest::describe(upper()) << "; " << playerState();
    EXPECT_EQ(colourOf(lower()), Colour::White) << "upright: " << desktoptest::describe(lower());
    ASSERT_TRUE(hearUntil(1.1)) << "heard " << player().currentTime();
    EXPECT_TRUE(shows(Colour::Green)) << "at 1.1 s: " << desktoptest::describe(upper());
    ASSERT_TRUE(hearUntil(2.1)) << "heard " << player().currentTime();
    EXPECT_TRUE(shows(Colour::Blue)) << "at 2.1 s: " << desktoptest::describe(upper());

    // A song that starts pauses the video: the mask dims the picture.
    AppNotifyCenter::shared().updateValue(Value{{"status", 5}}, "playStatus", HubValueKind::PlayAttribute, true);
    EXPECT_FALSE(page_->mvPlayerController()->isPlaying());
    std::array<int, 3> dimmed{};
    EXPECT_TRUE(desktoptest::runUntil([&] {
        dimmed = lower();
        return std::abs(dimmed[0] - 204) <= 10 && std::abs(dimmed[1] - 204) <= 10 && std::abs(dimmed[2] - 204) <= 10;
    })) << "the paused picture is not dimmed: "
        << desktoptest::describe(dimmed);

    // The play hot key goes to the registered video, not to the songs.
    HotKeyHandler hotKeys;
    hotKeys.hotKeyHandler(HotKeyAction::PlayOrPause);
    EXPECT_TRUE(page_->mvPlayerController()->isPlaying());
    hotKeys.hotKeyHandler(HotKeyAction::PlayOrPause);
    EXPECT_FALSE(page_->mvPlayerController()->isPlaying());

    // Back: the page slides out and the registry forgets it.
    const auto view = page_->view();
    ASSERT_TRUE(page_->mvView()->outlets().titleButton->sendAction());
    EXPECT_TRUE(page_->exited());
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return !view->superview() && !WindowManager::shared().getViewController(MVViewController::name());
    })) << "the page did not slide out";
    EXPECT_FALSE(PlayerShell::installed()->playOrPauseMV()) << "the hot key goes back to the songs";
}

TEST_F(MVPageRoadTest, TheVideoCommandAloneBringsTheVideoPageOverThePage) {
    EXPECT_EQ(desktoptest::evaluated(web(), "playMvAlone('" + baseHash_ + "'), true"), Value(true));
    ASSERT_TRUE(slidIn());
    EXPECT_EQ(page_->playingHash(), baseHash_);
    ASSERT_TRUE(playerMade()) << "the player never got the video's address";
    EXPECT_TRUE(desktoptest::runUntil([&] { return page_->mvPlayerController()->isPlaying(); }, test::scaled(60s)))
        << playerState();
}

TEST_F(MVPageRoadTest, TheUsersOwnVideoFilePlaysThroughTheLocalProxyFromItsPath) {
    // A name with a space and a letter beyond ASCII, as users name files.
    const fs::path own = dir_ / "My own vidéo.mp4";
    fs::copy_file(test::generatedMedia("mvcolours.mp4"), own);
    const std::string hash = test::runProcess({"md5sum", own.string()}).output.substr(0, 32);
    // The page's video command with the file's hash and path; its answer.
    const auto play = [&](const fs::path& path) {
        EXPECT_EQ(desktoptest::evaluated(
                      web(), "playOwnVideo('" + hash + "', " + plat::json::serialize(Value(path.string())) + "), true"),
                  Value(true));
        Value replies;
        desktoptest::runUntil([&] {
            replies = desktoptest::evaluated(web(), "JSON.stringify(window.replies)");
            return replies != Value("[]");
        });
        return replies;
    };

    // A file the page may not name is refused before the page comes.
    EXPECT_EQ(play(dir_ / "secret.txt"), Value("[0]"));
    EXPECT_FALSE(WindowManager::shared().getViewController(MVViewController::name()));

    EXPECT_EQ(play(own), Value("[1]"));
    ASSERT_TRUE(slidIn());
    EXPECT_EQ(page_->playingHash(), hash);
    ASSERT_TRUE(playerMade()) << "the player never got the file's address";
    const std::string played = player().currentItem()->asset()->url();
    EXPECT_TRUE(played.starts_with("http://" + centre_->network().GetLocalServerAddr() + "/") &&
                played.ends_with("/k/" + (dir_ / "My%20own%20vid%C3%A9o.mp4").string()))
        << "played through the local proxy from the file: " << played;
    EXPECT_TRUE(server_->accessLog().empty()) << "nothing is downloaded: " << server_->accessLog();
    EXPECT_TRUE(tracker_.requests().empty()) << "the tracker is not asked";

    ASSERT_TRUE(shows(Colour::Red)) << "the first second: " << desktoptest::describe(upper()) << "; " << playerState();
    ASSERT_TRUE(hearUntil(1.1)) << "heard " << player().currentTime();
    EXPECT_TRUE(shows(Colour::Green)) << "at 1.1 s: " << desktoptest::describe(upper());
    EXPECT_TRUE(desktoptest::runUntil([&] { return notices() == std::vector<std::string>{"hide"}; }))
        << "the page hears of the load as of a service's video";
}

TEST_F(MVPageRoadTest, AVideoThatCannotLoadIsToldAndGivesTheSongsTheirControlsBack) {
    {
        std::ofstream junk(dir_ / "root" / "junk.mp4", std::ios::binary);
        junk << std::string(64 * 1024, 'x');
    }
    const std::string junkHash =
        test::runProcess({"md5sum", (dir_ / "root" / "junk.mp4").string()}).output.substr(0, 32);
    tracker_.setScripts(Value{{"/mv/" + junkHash, trackerAnswer(junkHash, "junk.mp4")}});
    EXPECT_EQ(desktoptest::evaluated(web(), "playMvAlone('" + junkHash + "'), true"), Value(true));
    ASSERT_TRUE(desktoptest::runUntil(
        [&] {
            const auto heard = notices();
            return std::ranges::find(heard, "mv-error") != heard.end();
        },
        test::scaled(60s)))
        << "the page never heard of the failure";
    EXPECT_TRUE(desktoptest::runUntil(
        [&] { return !WindowManager::shared().getViewController(MVViewController::name()); }, test::scaled(30s)))
        << "the failed video page stayed";
    EXPECT_FALSE(PlayControllerHandler::isPlayingMv()) << "previous and next are the songs' again";
    EXPECT_FALSE(PlayerShell::installed()->playOrPauseMV()) << "the play key is the songs' again";
}

TEST_F(MVPageRoadTest, ThePointerBringsTheBarsAndPicksAQualityThatGoesOnFromThePositionReached) {
    pageAsksForTheVideo(0);
    ASSERT_TRUE(slidIn());
    ASSERT_TRUE(playerMade()) << "the player never got the video's address";
    EXPECT_EQ(page_->playingHash(), baseHash_);
    const auto view = page_->mvView();
    const auto& controls = view->outlets();
    ASSERT_TRUE(desktoptest::runUntil([&] { return view->isStarted() && !view->isBuffering(); }, test::scaled(60s)))
        << "the video never played";
    ASSERT_TRUE(hearUntil(1.5)) << "heard " << player().currentTime();

    // The real pointer over the video brings the bars.
    ASSERT_TRUE(pointerTo(onDisplay(*view, 0.4, 0.4)));
    ASSERT_TRUE(pointerTo(onDisplay(*view, 0.45, 0.42)));
    ASSERT_TRUE(desktoptest::runUntil([&] { return !controls.bottomBar->isHidden(); })) << "no bars";

    // A click on the quality control opens its popover; "高清" there plays
    // the high quality from the position reached.
    ASSERT_TRUE(pointerTo(onDisplay(*controls.qualityButton), true));
    std::shared_ptr<plat::Popover> popover;
    ASSERT_TRUE(desktoptest::runUntil([&] {
        popover = view->qualityPopover();
        return mapped(popover);
    })) << "the click opens the quality popover";
    const auto picker = std::dynamic_pointer_cast<MvQualityController>(popover->contentViewController());
    ASSERT_TRUE(picker);
    const auto high = picker->buttonOf(MvQuality::kHigh);
    ASSERT_TRUE(high);
    EXPECT_EQ(high->titleText(), "高清");
    ASSERT_TRUE(pointerTo(onDisplay(*high), true));
    ASSERT_TRUE(desktoptest::runUntil([&] { return page_->playingHash() == highHash_; }))
        << "the click on the high quality did not switch";
    EXPECT_FALSE(view->qualityPopover()) << "the switch closes the popover";
    // Read once the switch has begun: the video plays on while the pointer
    // moves to the button.
    const double reached = controls.progressSlide->current();
    const auto timeText = [&] { return view->labelTextLayer()->string().string(); };
    const std::string shownTime = timeText();
    // Until the new item is ready, the slider and the time stay. Only what
    // is seen while the switch is still on counts: once the new item is
    // ready, the same turn of the loop may already show its position.
    bool moved = false;
    ASSERT_TRUE(desktoptest::runUntil(
        [&] {
            if (!view->qualitySwitch().isSwitchQuality()) return true;
            moved = moved || controls.progressSlide->current() != reached || timeText() != shownTime;
            return false;
        },
        test::scaled(60s)))
        << "the new quality never got ready";
    EXPECT_FALSE(moved) << "the slider or the time moved before the new item was ready";
    ASSERT_TRUE(desktoptest::runUntil(
        [&] {
            return player().currentItem()->asset()->url().find(highHash_) != std::string::npos &&
                   player().currentTime() >= reached / 1000 - 0.1;
        },
        test::scaled(60s)))
        << "the high quality did not go on from " << reached << " ms: at " << player().currentTime();
    EXPECT_NEAR(player().currentTime(), reached / 1000, 0.2);
    EXPECT_TRUE(shows(Colour::Green)) << "the colour clip's second second: " << desktoptest::describe(upper());

    // Hovering the volume control opens its popover; moving up into it keeps
    // it; moving away closes it.
    ASSERT_TRUE(pointerTo(onDisplay(*view, 0.45, 0.42)));
    ASSERT_TRUE(desktoptest::runUntil([&] { return !controls.bottomBar->isHidden(); }));
    const auto volume = onDisplay(*controls.volumeButton);
    ASSERT_TRUE(pointerTo({volume[0] - 2, volume[1]}));
    ASSERT_TRUE(pointerTo(volume));
    std::shared_ptr<plat::Popover> volumePopover;
    ASSERT_TRUE(desktoptest::runUntil([&] {
        volumePopover = view->volumePopover();
        return mapped(volumePopover);
    })) << "hovering the volume control opens its popover";
    const auto inside = onDisplay(*volumePopover->window()->contentView());
    // In small steps, as a hand moves: through the control's margin, where
    // the watch of the popover starts.
    // The main loop takes each movement before the next, which GTK would
    // otherwise fold into the last.
    for (int y = volume[1]; y > inside[1]; y -= 2) {
        ASSERT_TRUE(pointerTo({volume[0], y}));
        desktoptest::runUntil([] { return false; }, 15ms);
    }
    ASSERT_TRUE(pointerTo(inside));
    EXPECT_TRUE(desktoptest::runUntil([&] { return view->volumeWatchRunning(); }))
        << "leaving the control starts the popover's watch";
    // The watch has its chance to close the popover.
    desktoptest::runUntil([] { return false; }, 400ms);
    EXPECT_EQ(view->volumePopover(), volumePopover) << "moving up into the popover keeps it";
    EXPECT_TRUE(view->volumeWatchRunning());

    // Its slider at 25: a quarter of the sound, for the songs as well.
    const auto volumePicker = std::dynamic_pointer_cast<MvVolumeController>(volumePopover->contentViewController());
    ASSERT_TRUE(volumePicker);
    const auto slider = volumePicker->volumeSlider();
    ASSERT_TRUE(slider);
    const double before = player().volume();
    ASSERT_GT(before, 0.5);
    ManualAudioDevice::shared().takePlayed();
    ASSERT_TRUE(hearUntil(1.8));
    const std::vector<std::int16_t> loud = ManualAudioDevice::shared().takePlayed();
    slider->setDoubleValue(25);
    ASSERT_TRUE(slider->sendAction());
    ASSERT_TRUE(hearUntil(2.1));
    const std::vector<std::int16_t> quiet = ManualAudioDevice::shared().takePlayed();
    EXPECT_NEAR(test::toneFrequency(quiet, 44100), 440, 2);
    const auto peak = [](const std::vector<std::int16_t>& samples) {
        return samples.empty()
                   ? 0
                   : std::abs(*std::ranges::max_element(samples, {}, [](std::int16_t s) { return std::abs(s); }));
    };
    ASSERT_GT(peak(loud), 500);
    EXPECT_NEAR(static_cast<double>(peak(quiet)) / peak(loud), 0.25 / before, 0.03);
    EXPECT_FLOAT_EQ(ZQAudioPlayer::shared()->volume().get(), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(AppNotifyCenter::shared().dataForSection("Base", "PlayVolume").toDouble()),
                    0.25f);
    EXPECT_EQ(controls.volumeButton->statusIndex(), 1u);
    ASSERT_TRUE(pointerTo(onDisplay(*view, 0.3, 0.3)));
    EXPECT_TRUE(desktoptest::runUntil([&] { return !view->volumePopover(); })) << "moving away closes it";
}

}  // namespace
