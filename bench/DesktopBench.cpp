// The desktop back-end, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" env WEBKIT_DISABLE_DMABUF_RENDERER=1 build/bench/desktop_bench
// A bridge round trip (page post, native handler, reply, page promise) over
// 1000 messages beside a native script-evaluation round trip, and a
// 1000 × 690 window tree drawn through GTK's draw signal.
#include "WindowDrawLoop.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Window.h"
#include "platform/web/WebView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Opens the display connection once, at the first call, and ends the program with status 1 if that
// fails, so callers can rely on the reference.
plat::DesktopBackend& desktop() {
    static const std::unique_ptr<plat::DesktopBackend> backend = [] {
        std::string why;
        auto opened = plat::DesktopBackend::open(why);
        if (!opened) {
            std::fprintf(stderr, "desktop_bench needs a display: %s\n", why.c_str());
            std::exit(1);
        }
        return opened;
    }();
    return *backend;
}

// Runs the main loop until `done` holds or 60 seconds pass; false means the time ran out.
bool spin(const std::function<bool()>& done) { return plat::RunLoop::main().runUntil(done, std::chrono::seconds(60)); }

/// A mapped window with a web view on a page that posts `n` messages, each
/// after the reply to the one before, then tells "Done".
struct BridgePage {
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::WebView> web;
    int finished = 0;
    // Only grows, so a waiter compares it with the count it read before starting a burst.
    int burstsDone = 0;

    BridgePage() {
        // The back-end has to be open before the first window is made.
        desktop();
        window = plat::Window::create({0, 0, 400, 300}, plat::kWindowStyleBorderless);
        window->orderFront();
        web = plat::WebView::make({0, 0, 400, 300});
        window->contentView()->addSubview(web);
        const std::string html = R"(<html><script>
            async function burst(n) {
                for (let i = 0; i < n; ++i) await window.webkit.messageHandlers.Supercall.postMessage({cmd: 1, subCmd: i});
                window.webkit.messageHandlers.Done.postMessage(n);
            }
            </script></html>)";
        // Any address under this scheme gets the same page from memory, so no server or file is
        // needed. The handler has to be in place before the request below.
        web->setURLSchemeHandler("plimobench", [html](const std::string&, plat::SchemeAnswer answer) {
            answer(plat::SchemeResponse{{html.begin(), html.end()}, "text/html"});
        });
        web->addScriptMessageHandler("Supercall", [](const plat::Value& message, plat::ScriptReply reply) {
            // The reply settles the promise the page awaits, which lets its loop post the next
            // message; subCmd is echoed from the request.
            reply(plat::Value{{"status", 1}, {"msg", ""}, {"subCmd", message["subCmd"]}});
        });
        web->addScriptMessageHandler("Done", [this](const plat::Value&, plat::ScriptReply) { ++burstsDone; });
        struct Loaded : plat::WebNavigationDelegate {
            int* count;
            explicit Loaded(int* c) : count(c) {}
            void didFinishNavigation(plat::WebView&, const std::string&) override { ++*count; }
        };
        static std::shared_ptr<Loaded> loaded;
        // The static keeps the delegate alive after the constructor returns. It counts through a
        // pointer into this object, which bridgePage keeps for the whole program.
        loaded = std::make_shared<Loaded>(&finished);
        web->setNavigationDelegate(loaded);
        web->loadRequest({"plimobench://page/index.html"});
        // Waiting here means `burst` is defined before a benchmark calls it, and keeps the page
        // load out of the timed loops.
        if (!spin([this] { return finished > 0; })) std::fprintf(stderr, "the bench page did not load\n");
    }
};

BridgePage& bridgePage() {
    // Both web benchmarks share this page, built by whichever runs first.
    static BridgePage page;
    return page;
}

void BM_BridgeRoundTrip1000(benchmark::State& state) {
    auto& page = bridgePage();
    for (auto _ : state) {
        const int before = page.burstsDone;
        // The script returns as soon as the burst has started, so its result is not asked for; the
        // Done message marks the end. With 2 bursts behind it, the wait below ends when the count
        // reaches 3.
        page.web->evaluateJavaScript("burst(1000)", nullptr);
        if (!spin([&] { return page.burstsDone > before; })) state.SkipWithError("the page never finished");
    }
    // One item is one message, so 5 iterations count as 5000.
    state.SetItemsProcessed(state.iterations() * 1000);
}
// Wall time is used because part of each trip runs in WebKit's own process, whose CPU time this
// process does not see.
BENCHMARK(BM_BridgeRoundTrip1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvaluationRoundTrip1000(benchmark::State& state) {
    auto& page = bridgePage();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // A new flag for each evaluation makes the calls strictly sequential, like the awaited
            // messages of the bridge benchmark, so the two figures compare.
            bool answered = false;
            page.web->evaluateJavaScript("1 + 1",
                                         [&](const std::variant<plat::Value, plat::Error>&) { answered = true; });
            if (!spin([&] { return answered; })) state.SkipWithError("no evaluation result");
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EvaluationRoundTrip1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawMainFormSizedTree(benchmark::State& state) {
    desktop();
    const auto window = plat::Window::create({0, 0, 1000, 690}, plat::kWindowStyleBorderless);
    const auto content = window->contentView();
    content->setWantsLayer(true);
    content->layer()->setBackgroundColor({0.95, 0.95, 0.95, 1});
    // A grid of rounded, layer-backed cells, like a page of song tiles.
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 20; ++column) {
            // 20 columns of 50 and 10 rows of 69 fill 1000 × 690 exactly. A margin of 2 on each
            // side leaves gaps of 4 between cells: the last cell spans 952 to 998 across and 623
            // to 688 down.
            const auto cell = std::make_shared<plat::View>(plat::Rect{column * 50.0 + 2, row * 69.0 + 2, 46, 65});
            cell->setWantsLayer(true);
            // The colour shifts with row and column, red from 0.2 to 0.65 and blue from 0.6 to
            // 0.79, so no two cells are alike.
            cell->layer()->setBackgroundColor({0.2 + row * 0.05, 0.4, 0.6 + column * 0.01, 1});
            cell->layer()->setCornerRadius(6);
            content->addSubview(cell);
        }
    }
    window->orderFront();
    // Drawing goes through the GTK window, so the loop runs until one exists for this window.
    spin([&] { return plat::DesktopWindowSystem::gtkWindowOf(*window) != nullptr; });
    bench::drawWindowEachIteration(state, *window, 1000, 690);
    window->close();
}
BENCHMARK(BM_DrawMainFormSizedTree)->Unit(benchmark::kMillisecond);

}  // namespace
