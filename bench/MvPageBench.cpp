// The music video in the video page of the 1000x690 main form, under a
// transparent page, on the desktop back-end. Run by hand under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mv_page_bench [CLIP]
// CLIP defaults to 30 s of 1280x720 H.264 at 30 fps with AAC, made with
// ffmpeg in a temporary folder; the sound goes to the null sink (paced like
// a device).
// - BM_PageToTheEnd plays CLIP to its end while the pointer moves over the
//   picture for a second in every three, so that the bars come and go. It
//   prints what mv_playback_bench prints (pictures shown per second and
//   dropped, the A/V offset, the first picture after the item is ready, the
//   main thread's time per picture, the allocations per picture once warm,
//   this process's CPU seconds) and how often the bars changed.
// - BM_QualitySwitch* ask for the other quality 2 s into CLIP, as the
//   quality popover's button does, and time it until the new quality's
//   first picture at the position reached has been handed to the display:
//   from file addresses, and through the local proxy over complete streams.
//   The picture is noticed within the main loop's 5 ms slices.
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/mvproxy/MVProxy.h"
#include "engine/net/NetworkPeers.h"
#include "engine/net/network/Network.h"
#include "mv/MVView.h"
#include "mv/MVViewShell.h"
#include "mv/player/MvDownloadSide.h"
#include "platform/app/ClassRegistry.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/files/Bundle.h"
#include "platform/runloop/RunLoop.h"
#include "platform/video/VideoPlayer.h"
#include "platform/view/EventInjector.h"
#include "platform/view/Window.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "shell/commands/MVVideoController.h"
#include "shell/mainform/MainFormController.h"
#include "shell/mv/MVPageShell.h"
#include "shell/mv/MVViewController.h"
#include "shell/web/WebViewController.h"
#include "support/ProgramViewContext.h"
#include "windows/WindowManager.h"

#include "VideoPlaybackRun.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using plat::Value;

std::string clipPath;

const std::string kBaseHash(32, 'a');
const std::string kHighHash(32, 'b');

plat::DesktopBackend& desktop() {
    static const std::unique_ptr<plat::DesktopBackend> backend = [] {
        std::string why;
        auto opened = plat::DesktopBackend::open(why);
        if (!opened) {
            std::fprintf(stderr, "mv_page_bench needs a display: %s\n", why.c_str());
            std::exit(1);
        }
        return opened;
    }();
    return *backend;
}

bool runUntil(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    return plat::RunLoop::main().runUntil(condition, timeout);
}

/// Serves the transparent page under "adzip".
class TransparentPage final : public plat::UrlProtocolClass {
public:
    static constexpr const char* kName = "MvPageBenchPage";
    bool canInitWithRequest(const std::string& url) const override { return url.starts_with("adzip://"); }
    void startLoading(const std::string&, plat::SchemeAnswer answer) const override {
        static const std::string html =
            R"(<html><body style="margin:0;background:transparent"><div style="position:fixed;right:2px;)"
            R"(bottom:2px;font-size:9px">plimo</div></body></html>)";
        answer(plat::SchemeResponse{{html.begin(), html.end()}, "text/html"});
    }
};

/// Each hash's address.
class FixedAddresses final : public MvDownloadSide {
public:
    explicit FixedAddresses(std::map<std::string, std::string> urls) : urls_(std::move(urls)) {}
    void playMV(const std::string& hash, const std::string&, const std::string&, bool,
                AddressBlock completion) override {
        const auto found = urls_.find(hash);
        completion(found == urls_.end() ? std::string() : found->second);
    }
    void stopPreviousPlayingTask() override {}

private:
    const std::map<std::string, std::string> urls_;
};

/// The main form with the transparent page, and the video page installed
/// over `addresses`; taken down when it goes.
class PageInForm {
public:
    explicit PageInForm(std::map<std::string, std::string> addresses) {
        desktop();
        setenv("PLIMO_AUDIO_SINK", "null", 1);
        plat::setResourceFolder(PLIMO_RESOURCES);
        WebViewController::registerBuilder();
        MainFormController::registerClass();
        plat::UrlProtocolRegistry::shared().registerClass(TransparentPage::kName, std::make_shared<TransparentPage>());
        MVViewController::registerClasses(test::programViewContext());
        installMVGetController([] { return MVViewController::getController(); });
        MVViewShell::install(std::make_shared<MVPageShell>());
        MVViewController::installPlayerNeighbours([addresses = std::move(addresses)] {
            MvPlayerController::Neighbours neighbours;
            neighbours.downloads = std::make_shared<FixedAddresses>(addresses);
            neighbours.mark = [](std::shared_ptr<Mail>) {};
            return neighbours;
        });
        WindowManager::shared().setFrameTypeStoryBoard({"", "Content", "", ""});
        WindowManager::shared().setUrlTypeName(WebViewController::kBuilderName);
        form = MainFormController::getController();
        form->loadwithParam(Value{{"address", "y.plimo.com/index.html"}});
        form->showWithHandler(nullptr);
        ready = runUntil([&] { return form->loadFinish() && form->window()->alphaValue() == 1; });
        page = MVViewController::getController();
        page->setMVHashes(
            {{MvQuality::kBase, Value{{"hash", kBaseHash}}}, {MvQuality::kHigh, Value{{"hash", kHighHash}}}},
            "Bench - Clip");
        bool shown = false;
        page->showWithHandler([&] { shown = true; });
        ready = ready && runUntil([&] { return shown && !page->mvView()->animating(); });
    }
    ~PageInForm() {
        auto& registry = WindowManager::shared();
        registry.closeViewController(page);
        runUntil([] { return false; }, std::chrono::seconds(1));
        page = nullptr;
        form->setDestroyWhenClose(true);
        registry.closeViewController(form);
        form = nullptr;
        MVViewController::installPlayerNeighbours(nullptr);
        installMVGetController(nullptr);
        MVViewShell::install(nullptr);
        plat::UrlProtocolRegistry::shared().unregisterClass(TransparentPage::kName);
    }
    PageInForm(const PageInForm&) = delete;
    PageInForm& operator=(const PageInForm&) = delete;

    /// The page's player once it has its item ready and playing.
    std::shared_ptr<plat::VideoPlayer> playing(MvQuality quality) const {
        page->playHashQuality(quality);
        std::shared_ptr<plat::VideoPlayer> player;
        runUntil([&] {
            player = page->mvPlayerController()->avPlayer();
            return player && player->rate() > 0 && player->currentItem()->isPlaybackLikelyToKeepUp();
        });
        return player;
    }
    /// A pointer movement over the picture, as the window hands it on.
    void movePointer(double across) const {
        const auto view = page->view();
        const plat::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
        plat::EventInjector::mouseMoved(
            form->window()->convertPointToScreen({inWindow.minX() + inWindow.width() * across, inWindow.midY()}));
    }

    bool ready = false;
    std::shared_ptr<MainFormController> form;
    std::shared_ptr<MVViewController> page;
};

void BM_PageToTheEnd(benchmark::State& state) {
    for (auto _ : state) {
        const PageInForm shown(std::map<std::string, std::string>{{kBaseHash, "file://" + clipPath}});
        if (!shown.ready) {
            state.SkipWithError("the page did not show");
            return;
        }
        const double cpuBefore = bench::cpuSeconds();
        shown.page->playHashQuality(MvQuality::kBase);
        std::shared_ptr<plat::VideoPlayer> player;
        runUntil([&] { return (player = shown.page->mvPlayerController()->avPlayer()) != nullptr; });
        if (!player ||
            !runUntil([&] { return player->currentItem()->status() != plat::VideoPlayerItem::Status::Unknown; }) ||
            player->currentItem()->status() != plat::VideoPlayerItem::Status::ReadyToPlay) {
            state.SkipWithError("the clip did not open");
            return;
        }
        const auto& bar = *shown.page->mvView()->outlets().bottomBar;
        bool barShown = !bar.isHidden();
        int barChanges = 0;
        const Steady::time_point started = Steady::now();
        const auto noteBar = [&] {
            if (!bar.isHidden() != barShown) {
                barShown = !barShown;
                ++barChanges;
            }
        };
        bench::playToTheEnd(state, *player, started, cpuBefore, [&] {
            // What the last turn changed, then a second of movement every
            // three seconds: the bars come, then go a second after it stops.
            noteBar();
            const auto since = std::chrono::duration<double>(Steady::now() - started).count();
            if (std::fmod(since, 3.0) < 1.0) shown.movePointer(0.3 + std::fmod(since, 1.0) * 0.2);
        });
        noteBar();
        state.counters["bar_changes"] = barChanges;
    }
}
BENCHMARK(BM_PageToTheEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// From the switch to the new quality's first picture at the position
/// reached, in milliseconds, over the two addresses; -1 when it never came.
double switchMs(const std::string& baseUrl, const std::string& highUrl) {
    const PageInForm shown(std::map<std::string, std::string>{{kBaseHash, baseUrl}, {kHighHash, highUrl}});
    if (!shown.ready) return -1;
    const auto base = shown.playing(MvQuality::kBase);
    if (!base || !runUntil([&] { return base->currentTime() >= 2.0; })) return -1;
    const Steady::time_point asked = Steady::now();
    shown.page->changeHashQuality(MvQuality::kHigh);
    const double reached = shown.page->mvView()->qualitySwitch().getPosition() / 1000;
    std::optional<Steady::time_point> drawn;
    std::uint64_t shownBefore = 0;
    std::shared_ptr<plat::VideoPlayer> high;
    runUntil([&] {
        const auto player = shown.page->mvPlayerController()->avPlayer();
        if (player && player != base && player != high) {
            high = player;
            shownBefore = high->counters().framesShown;
        }
        if (high && high->counters().framesShown > shownBefore && high->currentTime() >= reached - 0.05)
            drawn = Steady::now();
        return drawn.has_value();
    });
    return drawn ? std::chrono::duration<double, std::milli>(*drawn - asked).count() : -1;
}

void reportSwitches(benchmark::State& state, const std::string& baseUrl, const std::string& highUrl) {
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = switchMs(baseUrl, highUrl);
        if (ms < 0) {
            state.SkipWithError("the new quality never showed at the position reached");
            return;
        }
        times.push_back(ms);
    }
    state.counters["switch_ms_min"] = bench::quantile(times, 0);
    state.counters["switch_ms_median"] = bench::quantile(times, 0.5);
}

void BM_QualitySwitchFromFiles(benchmark::State& state) {
    reportSwitches(state, "file://" + clipPath, "file://" + clipPath);
}
BENCHMARK(BM_QualitySwitchFromFiles)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QualitySwitchThroughProxy(benchmark::State& state) {
    test::FixedApp app;
    communicate::Network network(&app);
    network.SetConfig({0, "", ""});
    network.SetAddressFamilyMode(2);
    if (!network.Start()) {
        state.SkipWithError("the network did not start");
        return;
    }
    while (!network.IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    MVProxy proxy(network);
    using StreamPtr = engine::StreamAutoPtr<engine::NetStreamObject>;
    // A complete stream over the clip for each quality.
    const auto proxied = [&](const std::string& hash) {
        const StreamPtr stream = StreamPtr::Adopt(new engine::NetFileStream(clipPath, 0, true));
        std::string url;
        if (stream->GetState() != 1 || !proxy.GetProxyUrl(
                                           hash, "mp4",
                                           [stream] {
                                               return std::pair{stream, true};
                                           },
                                           url))
            return std::string();
        return url;
    };
    const std::string baseUrl = proxied(kBaseHash);
    const std::string highUrl = proxied(kHighHash);
    if (baseUrl.empty() || highUrl.empty()) {
        state.SkipWithError("no proxy address");
        return;
    }
    reportSwitches(state, baseUrl, highUrl);
}
BENCHMARK(BM_QualitySwitchThroughProxy)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::filesystem::path made;
    if (argc > 1) {
        clipPath = std::filesystem::absolute(argv[1]).string();
    } else {
        made = std::filesystem::temp_directory_path() / ("mv-page-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        clipPath = (made / "clip.mp4").string();
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=30 -f lavfi -i "
            "sine=frequency=440:duration=30 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
            clipPath + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the clip\n");
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!made.empty()) std::filesystem::remove_all(made);
    return 0;
}
