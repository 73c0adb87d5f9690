// The video view's work for one position report of the player (24 a
// second): the slider and the time text. Prints the time per report, and
// the allocations per report once warm, split by whether the shown text
// changed (it changes about once a second).
#include "foundation/hub/AppNotifyCenter.h"
#include "mv/MVView.h"
#include "platform/controls/TextField.h"
#include "support/ProgramViewContext.h"
#include "views/mini/Slider.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr double kTickMs = 1000.0 / 24;
constexpr double kDurationMs = 185'000;

std::shared_ptr<MVView> viewWithItsBar() {
    auto view = MVView::create(test::programViewContext(), {0, 0, 1000, 690});
    MVView::Outlets outlets;
    outlets.bottomBar = std::make_shared<plat::View>(plat::Rect{0, 620, 1000, 70});
    outlets.progressSlide = Slider::create({0, 0, 1000, 14});
    outlets.timeLabel = std::make_shared<plat::TextField>(plat::Rect{64, 34, 140, 20});
    outlets.bottomBar->addSubview(outlets.progressSlide);
    outlets.bottomBar->addSubview(outlets.timeLabel);
    view->addSubview(outlets.bottomBar);
    view->setOutlets(std::move(outlets));
    view->awakeFromNib();
    return view;
}

void BM_PositionTick(benchmark::State& state) {
    const auto view = viewWithItsBar();
    double position = 0;
    // Warm: every layer and string has its storage.
    for (int i = 0; i < 48; ++i) view->updatePosition(position += kTickMs, kDurationMs);
    long sameText = 0;
    long sameTextAllocations = 0;
    long newText = 0;
    long newTextAllocations = 0;
    for (auto _ : state) {
        const double next = position + kTickMs;
        const bool changes = static_cast<long>(next / 1000) != static_cast<long>(position / 1000);
        position = next >= kDurationMs ? 0 : next;
        const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
        view->updatePosition(position, kDurationMs);
        (changes ? newTextAllocations : sameTextAllocations) += counted.count();
        ++(changes ? newText : sameText);
    }
    state.counters["allocs_same_text"] =
        benchmark::Counter(sameText ? static_cast<double>(sameTextAllocations) / sameText : 0);
    state.counters["allocs_new_text"] =
        benchmark::Counter(newText ? static_cast<double>(newTextAllocations) / newText : 0);
}
BENCHMARK(BM_PositionTick);

}  // namespace
