// The now-playing page: the cover blur headless, and one frame of its slide
// through the desktop back-end, run by hand (the slide needs a display):
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/portrait_page_bench
// The blur is what a person sees as the pause before a new cover appears:
// a 480 × 480 cover drawn into a 960 × 960 canvas and one 161 × 161 box
// pass; the box pass alone is reported beside it, and beside that its peer,
// the plain separable loop that sums every window afresh (goal: the whole
// blur 50 ms or less on one core). The slide frame is the
// 1000 × 690 main window with the page half-way up its clip, drawn as
// DesktopBench draws a window; the 0.5 s slide keeps 60 frames a second at
// 8 ms a frame or less. The background's cross-fade: one frame halfway
// between two 960 × 960 pictures on the 1000 × 690 page, composed headless
// and drawn through the desktop back-end, with the same 8 ms goal. The
// singer photo strip: one frame of the page while the user drags the open
// chooser's strip of 60 photos (each drag event moves it, then the window
// is drawn), with the same 8 ms goal.
// The album mode's lyric glide, what a person watching the page notices
// most: the 1000 × 690 page in album mode with a 100-line lyric in its
// vertical layout, the tick advancing at 24 Hz over 20 s so that the lyric
// glides from line to line; each frame is the tick's lyric pass, the page's
// background and lyric layers composed headless at scale 1 and one GTK draw
// of the window. Prints the median and 99th percentile frame time (goal: 8
// and 16 ms, so the lyric scrolls at 60 frames a second) and the
// allocations of a warm frame: its lyric pass and the main loop's turn that
// runs the glide (goal: 0). The seek hint: one frame while the user drags
// the album-mode lyric with the hint showing, each step previewing another
// line so the hint's time changes, drawn headless; goal a median of 8 ms or
// less, as for the glide.
#include "WindowDrawLoop.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/user/UserManager.h"
#include "lyrics/LyricDictionary.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/controls/TextField.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/BoxBlur.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Animation.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"
#include "player/playback/PlayingInfo.h"
#include "support/ProgramViewContext.h"
#include "views/MainFormDouble.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewController.h"
#include "views/portrait/background/AccelerateBlur.h"
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/photos/SingerPhotoView.h"
#include "views/portrait/seekhint/SeekHintLeftView.h"
#include "views/portrait/seekhint/SeekHintView.h"
#include "windows/WindowManager.h"

#include "support/AllocationCounter.h"
#include "support/ManualClockScope.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A cover with hard edges and a colour corner, as a real one has.
std::shared_ptr<plat::Image> cover() {
    auto image = std::make_shared<plat::Image>(plat::Size{480, 480}, 1.0);
    std::uint8_t* data = image->data();
    for (int y = 0; y < 480; ++y) {
        auto* row = data + static_cast<std::ptrdiff_t>(y) * image->stride();
        for (int x = 0; x < 480; ++x) {
            const std::uint32_t pixel =
                x >= 400 && y < 80 ? 0xFFFF2000u : ((x / 60 + y / 60) % 2 ? 0xFFE0E0E0u : 0xFF202020u);
            std::memcpy(row + x * 4, &pixel, 4);
        }
    }
    image->markDirty();
    return image;
}

void BM_AccelerateBlurCover480(benchmark::State& state) {
    const auto picture = cover();
    for (auto _ : state) benchmark::DoNotOptimize(accelerateBlurWithImage(picture));
}
BENCHMARK(BM_AccelerateBlurCover480)->Unit(benchmark::kMillisecond);

void BM_BoxPassCanvas960(benchmark::State& state) {
    const auto canvas = portraitBlurCanvas(*cover());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(canvas->stride()) * 960);
    for (auto _ : state) {
        plat::boxBlur(canvas->data(), out.data(), 960, 960, canvas->stride(), 161);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BoxPassCanvas960)->Unit(benchmark::kMillisecond);

/// The peer of the box pass: the plain separable loop, every window summed
/// afresh, 161 reads a channel each way, with the same edges and rounding.
void plainBoxBlur(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride,
                  int kernel) {
    const int r = kernel / 2;
    const auto area = static_cast<std::uint32_t>(kernel * kernel);
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                std::uint32_t sum = 0;
                for (int i = x - r; i <= x + r; ++i) sum += source[y * stride + std::clamp(i, 0, width - 1) * 4 + c];
                rows[(static_cast<std::size_t>(y) * width + x) * 4 + c] = sum;
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                std::uint32_t sum = 0;
                for (int j = y - r; j <= y + r; ++j) {
                    sum += rows[(static_cast<std::size_t>(std::clamp(j, 0, height - 1)) * width + x) * 4 + c];
                }
                destination[y * stride + x * 4 + c] = static_cast<std::uint8_t>((sum + area / 2) / area);
            }
        }
    }
}

void BM_BoxPassCanvas960PlainLoopPeer(benchmark::State& state) {
    const auto canvas = portraitBlurCanvas(*cover());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(canvas->stride()) * 960);
    std::vector<std::uint8_t> ours(out.size());
    plat::boxBlur(canvas->data(), ours.data(), 960, 960, canvas->stride(), 161);
    for (auto _ : state) {
        plainBoxBlur(canvas->data(), out.data(), 960, 960, canvas->stride(), 161);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["sameAsOurs"] = out == ours;
}
BENCHMARK(BM_BoxPassCanvas960PlainLoopPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SlideFrameHalfway(benchmark::State& state) {
    std::string why;
    const auto desktop = plat::DesktopBackend::open(why);
    if (!desktop) {
        state.SkipWithError(("the slide needs a display: " + why).c_str());
        return;
    }
    plat::setResourceFolder(PLIMO_RESOURCES);
    UserManager::shared();
    AppNotifyCenter::shared();
    PortraitViewController::registerClasses(test::programViewContext());
    test::ManualClockScope clock;
    const auto form = std::make_shared<test::MainFormDouble>();
    const auto window = plat::Window::create({0, 0, 1000, 690}, plat::kWindowStyleBorderless);
    window->setContentView(form->view());
    WindowManager::shared().adoptViewController("MainForm", form, FrameType::View);
    const auto page = PortraitViewController::getController();
    page->view();
    page->showWithHandler(nullptr);
    clock.advance(0.25);
    plat::RunLoop::main().runOnce();
    window->orderFront();
    plat::RunLoop::main().runUntil([&] { return plat::DesktopWindowSystem::gtkWindowOf(*window) != nullptr; },
                                   std::chrono::seconds(30));
    bench::drawWindowEachIteration(state, *window, 1000, 690);
    state.counters["pageY"] = page->portraitView()->frame().minY();
    window->close();
    WindowManager::shared().releaseAll();
}
BENCHMARK(BM_SlideFrameHalfway)->Unit(benchmark::kMillisecond);

const plat::Rect kPage{0, 0, 1000, 690};

std::shared_ptr<plat::Image> picture(double red, double green, double blue) {
    auto image = std::make_shared<plat::Image>(plat::Size{960, 960}, 1);
    cairo_t* cr = cairo_create(image->surface());
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 960, 960);
    cairo_pattern_add_color_stop_rgb(gradient, 0, red, green, blue);
    cairo_pattern_add_color_stop_rgb(gradient, 1, blue, red, green);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    return image;
}

/// Puts the page's background layer halfway through a fade from one picture
/// to the other, on a clock that stands still there.
class HalfwayFade {
public:
    explicit HalfwayFade(plat::Layer& layer) : clock_(std::make_shared<plat::ManualClock>()) {
        plat::Clock::setCurrent(clock_);
        layer.setContentsGravity("resizeAspectFill");
        layer.setContents(picture(0.9, 0.3, 0.1));
        auto fade = std::make_shared<plat::BasicAnimation>("contents");
        fade->setToValue(plat::LayerContents{picture(0.1, 0.5, 0.9)});
        fade->setDuration(0.5);
        fade->setFillMode(plat::FillMode::Forwards);
        fade->setRemovedOnCompletion(false);
        layer.addAnimation(fade, "contentsAnimation");
        clock_->advance(plat::fromSeconds(0.25));
    }
    ~HalfwayFade() { plat::Clock::setCurrent(nullptr); }
    HalfwayFade(const HalfwayFade&) = delete;
    HalfwayFade& operator=(const HalfwayFade&) = delete;

private:
    std::shared_ptr<plat::ManualClock> clock_;
};

void BM_CrossFadeFrameHeadless(benchmark::State& state) {
    const auto layer = std::make_shared<plat::Layer>();
    layer->setBounds(kPage);
    const HalfwayFade fade(*layer);
    for (auto _ : state) benchmark::DoNotOptimize(plat::renderLayer(*layer, 1));
}
BENCHMARK(BM_CrossFadeFrameHeadless)->Unit(benchmark::kMillisecond);

void BM_CrossFadeFrameDesktop(benchmark::State& state) {
    std::string why;
    const auto backend = plat::DesktopBackend::open(why);
    if (!backend) {
        state.SkipWithError(("needs a display: " + why).c_str());
        return;
    }
    const auto window = plat::Window::create(kPage, plat::kWindowStyleBorderless);
    const auto background = std::make_shared<plat::View>(kPage);
    background->setWantsLayer(true);
    window->contentView()->addSubview(background);
    window->orderFront();
    plat::RunLoop::main().runUntil([&] { return plat::DesktopWindowSystem::gtkWindowOf(*window) != nullptr; },
                                   std::chrono::seconds(10));
    const HalfwayFade fade(*background->layer());
    bench::drawWindowEachIteration(state, *window, 1000, 690);
    window->close();
}
BENCHMARK(BM_CrossFadeFrameDesktop)->Unit(benchmark::kMillisecond);

constexpr int kGlideLines = 100;
constexpr std::int64_t kGlideLineMs = 1500;
constexpr int kGlideTicksPerSecond = 24;
constexpr int kGlideSeconds = 20;

/// 100 timed lines of four words, one every 1.5 s.
plat::Value hundredLineLyric() {
    plat::Array lines;
    for (std::int64_t index = 0; index < kGlideLines; ++index) {
        plat::Array words;
        for (std::int64_t word = 0; word < 4; ++word) {
            words.push_back(plat::Value(plat::Array{word * 350, 350, word % 2 ? "星光 " : "夜空中 "}));
        }
        lines.push_back(plat::Value(
            plat::Array{index * kGlideLineMs, 1400, "夜空中 星光 夜空中 星光 " + std::to_string(index), words}));
    }
    return plat::Value(plat::Dictionary{{"0", lines}});
}

void BM_AlbumModeLyricGlideFrame(benchmark::State& state) {
    std::string why;
    const auto desktop = plat::DesktopBackend::open(why);
    if (!desktop) {
        state.SkipWithError(("the glide needs a display: " + why).c_str());
        return;
    }
    plat::setResourceFolder(PLIMO_RESOURCES);
    UserManager::shared();
    auto& hub = AppNotifyCenter::shared();
    hub.updateValue(plat::Value{{"PortraitBackgroundType", 1}}, "PortraitView", HubValueKind::Settings, false);
    PortraitViewController::registerClasses(test::programViewContext());
    test::ManualClockScope clock;
    const auto form = std::make_shared<test::MainFormDouble>();
    const auto window = plat::Window::create(kPage, plat::kWindowStyleBorderless);
    window->setContentView(form->view());
    WindowManager::shared().adoptViewController("MainForm", form, FrameType::View);
    const auto page = PortraitViewController::getController();
    page->view();
    page->setUseAnimation(false);
    page->showWithHandler(nullptr);
    window->orderFront();
    plat::RunLoop::main().runUntil([&] { return plat::DesktopWindowSystem::gtkWindowOf(*window) != nullptr; },
                                   std::chrono::seconds(30));
    const auto lyric = page->portraitView()->lyricView();
    if (!std::dynamic_pointer_cast<VerScrollLayerLayout>(lyric->layout()) ||
        !lyric->setLyrics(hundredLineLyric(), {0})) {
        state.SkipWithError("the page has no vertical lyric layout in album mode");
        return;
    }
    lyric->setShowingTips(false);
    GtkWidget* widget = GTK_WIDGET(plat::DesktopWindowSystem::gtkWindowOf(*window));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 690);
    // The page's layers: the background over the overlay and the lyric.
    const auto background = page->portraitView()->imageView.lock();
    if (!background || !background->layer() || !lyric->layer()) {
        state.SkipWithError("the page has no layers to compose");
        return;
    }
    // Allocations of the tick's lyric pass, and of the main loop's turn
    // after it that runs the glide's timer.
    struct Allocations {
        long lyricPass = 0;
        long loopTurn = 0;
    };
    const auto frameOf = [&](int tick, Allocations* allocations) {
        clock.advance(1.0 / kGlideTicksPerSecond);
        {
            const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
            lyric->setPlayingTick(static_cast<std::int64_t>(tick) * 1000 / kGlideTicksPerSecond);
            if (allocations) allocations->lyricPass += counted.count();
        }
        {
            const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
            plat::RunLoop::main().runOnce();
            if (allocations) allocations->loopTurn += counted.count();
        }
        benchmark::DoNotOptimize(plat::renderLayer(*background->layer(), 1));
        benchmark::DoNotOptimize(plat::renderLayer(*lyric->layer(), 1));
        cairo_t* cr = cairo_create(target);
        gtk_widget_draw(widget, cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
    };
    // Warm: every line measured and its images rendered once.
    const int frameCount = kGlideTicksPerSecond * kGlideSeconds;
    for (int tick = 0; tick < frameCount; ++tick) frameOf(tick, nullptr);
    for (auto _ : state) {
        std::vector<double> frames;
        frames.reserve(frameCount);
        Allocations allocations;
        lyric->setPlayingTick(0);
        for (int tick = 1; tick <= frameCount; ++tick) {
            const auto began = std::chrono::steady_clock::now();
            frameOf(tick, &allocations);
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        }
        std::sort(frames.begin(), frames.end());
        const double median = frames[frames.size() / 2];
        const double p99 = frames[frames.size() * 99 / 100];
        const double lyricPass = static_cast<double>(allocations.lyricPass) / frameCount;
        const double loopTurn = static_cast<double>(allocations.loopTurn) / frameCount;
        state.counters["median_ms"] = median;
        state.counters["p99_ms"] = p99;
        state.counters["lyric_pass_allocs"] = lyricPass;
        state.counters["loop_turn_allocs"] = loopTurn;
        std::printf(
            "album mode lyric glide, %d frames at 24 Hz: median %.3f ms, 99th percentile %.3f ms; "
            "allocations a frame: %.2f in the lyric pass, %.2f in the main loop's turn\n",
            frameCount, median, p99, lyricPass, loopTurn);
    }
    cairo_surface_destroy(target);
    window->close();
    WindowManager::shared().releaseAll();
}
BENCHMARK(BM_AlbumModeLyricGlideFrame)->Iterations(1)->Unit(benchmark::kSecond);

/// A photo of the size the strip's items show, in one colour of a ramp.
std::shared_ptr<plat::Image> stripPhoto(int i) {
    auto image = std::make_shared<plat::Image>(plat::Size{240, 240}, 1);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgb(cr, 0.1 + 0.012 * i, 0.5, 0.9 - 0.012 * i);
    cairo_paint(cr);
    cairo_destroy(cr);
    return image;
}

void BM_PhotoStripDragFrame(benchmark::State& state) {
    std::string why;
    const auto desktop = plat::DesktopBackend::open(why);
    if (!desktop) {
        state.SkipWithError(("the strip needs a display: " + why).c_str());
        return;
    }
    plat::setResourceFolder(PLIMO_RESOURCES);
    UserManager::shared();
    AppNotifyCenter::shared();
    PortraitViewController::registerClasses(test::programViewContext());
    test::ManualClockScope clock;
    const auto form = std::make_shared<test::MainFormDouble>();
    const auto window = plat::Window::create(kPage, plat::kWindowStyleBorderless);
    window->setContentView(form->view());
    WindowManager::shared().adoptViewController("MainForm", form, FrameType::View);
    const auto page = PortraitViewController::getController();
    page->view();
    page->setUseAnimation(false);
    page->showWithHandler(nullptr);
    page->showPreviewSingerPhotos();
    constexpr int kPhotos = 60;
    for (int i = 0; i < kPhotos; ++i) {
        page->updateSingerItemWithImage(stripPhoto(i), std::to_string(i % 3), i / 3, i % 4 != 0);
    }
    window->orderFront();
    plat::RunLoop::main().runUntil([&] { return plat::DesktopWindowSystem::gtkWindowOf(*window) != nullptr; },
                                   std::chrono::seconds(30));
    const auto strip = page->singerPhotoView.lock();
    GtkWidget* gtk = GTK_WIDGET(plat::DesktopWindowSystem::gtkWindowOf(*window));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 690);
    plat::Event drag;
    drag.type = plat::EventType::LeftMouseDragged;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // To and fro across the middle of the strip, inside its range.
        drag.deltaX = (frames++ / 50) % 2 == 0 ? -12 : 12;
        strip->mouseDragged(drag);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(gtk, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
    state.counters["items"] = strip->getCount();
    window->close();
    WindowManager::shared().releaseAll();
}
BENCHMARK(BM_PhotoStripDragFrame)->Unit(benchmark::kMillisecond);

/// Forty one-second lines playing from the twentieth, as the lyric road leaves them.
void playFortyLines(LyricView& lyric) {
    auto model = std::make_shared<LyricModel>(0, 0);
    model->setLyricDic(std::make_shared<LyricDictionary>());
    const plat::Value object{plat::ObjectRef(model)};
    AppNotifyCenter::shared().updateValue(plat::Value{{"type", 4}, {"model", object}}, "playLyric",
                                          HubValueKind::PlayAttribute, false);
    {
        const auto& info = PlayingInfo::shared();
        const std::lock_guard lock(*info);
        info->playStatus = PlayingInfo::kStatusPlaying;
    }
    plat::Array keys;
    for (int n = 0; n < 40; ++n) {
        const std::string text = "the line that is sung " + std::to_string(n);
        keys.push_back(
            plat::Value(plat::Array{n * 1000, 1000, text, plat::Array{plat::Value(plat::Array{0, 1000, text})}}));
    }
    plat::Dictionary lines;
    lines.set("0", plat::Value(std::move(keys)));
    lyric.setLyrics(plat::Value(std::move(lines)), {0});
    lyric.setPlayingTick(20500);
}

void BM_SeekHintDragFrame(benchmark::State& state) {
    plat::setResourceFolder(PLIMO_RESOURCES);
    const test::TempDir home;
    const auto settings = home.path() / "config.plist";
    auto& hub = AppNotifyCenter::shared();
    hub.readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    hub.updateValue(plat::Value{{"PortraitBackgroundType", 1}}, "PortraitView", HubValueKind::Settings, false);
    UserManager::shared();
    PortraitViewController::registerClasses(test::programViewContext());
    test::ManualClockScope clock;
    const auto form = std::make_shared<test::MainFormDouble>();
    const auto window = plat::Window::create({0, 0, 1000, 690}, plat::kWindowStyleBorderless);
    window->setContentView(form->view());
    WindowManager::shared().adoptViewController("MainForm", form, FrameType::View);
    const auto page = PortraitViewController::getController();
    page->view();
    page->setUseAnimation(false);
    page->showWithHandler(nullptr);
    for (int turn = 0; turn < 4; ++turn) {
        clock.advance(1);
        plat::RunLoop::main().runOnce();
    }
    const auto lyric = page->portraitView()->lyricView();
    const auto overlay = page->portraitView()->imageView.lock();
    playFortyLines(*lyric);
    window->displayIfNeeded();

    plat::Event drag;
    drag.type = plat::EventType::LeftMouseDragged;
    const plat::Rect inWindow = lyric->convertRectToView(lyric->bounds(), nullptr);
    drag.locationInWindow = {inWindow.midX(), inWindow.midY()};
    drag.window = window;
    plat::Event press = drag;
    press.type = plat::EventType::LeftMouseDown;
    overlay->mouseDown(press);
    const auto hint = overlay->seekHintView();
    if (!hint || hint->isHidden()) {
        state.SkipWithError("the press showed no seek hint");
        return;
    }
    // Twelve steps of a line and a half each way keep the column within
    // the lyric, and every step previews another line.
    int step = 0;
    int previews = 0;
    std::string lastText;
    for (auto _ : state) {
        drag.deltaY = (step++ / 12) % 2 == 0 ? -45 : 45;
        lyric->mouseDragged(drag);
        overlay->mouseDown(press);  // keeps the hint up, as each press in the lyric does
        plat::RunLoop::main().runOnce();
        benchmark::DoNotOptimize(window->render(1.0));
        const std::string text = hint->leftView()->label.lock()->stringValue();
        previews += text != lastText;
        lastText = text;
    }
    state.counters["timeChanges"] = benchmark::Counter(previews, benchmark::Counter::kAvgIterations);
    overlay->dismissBlur(true);
    hub.updateValue(plat::Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
    WindowManager::shared().releaseAll();
    hub.stop();
}
BENCHMARK(BM_SeekHintDragFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
