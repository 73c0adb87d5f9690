#pragma once

// What the music-video benchmarks measure while a video plays to its end
// on the main loop: the pictures shown, dropped and decoded, the A/V
// offset, the first picture, the main thread's time and allocations per
// picture, and the process's CPU.
#include "platform/runloop/RunLoop.h"
#include "platform/video/VideoPlayer.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

/// CPU seconds of this process so far.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// CPU time of the calling thread, in milliseconds: the main loop's
/// waits do not count.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double quantile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

/// Turns the main loop while `player` plays (at least a second, at most
/// two minutes), calling `eachPass` before each turn, and reports into
/// `state`'s counters; `ready` is when the item became ready, `cpuBefore`
/// the process's CPU seconds before the video was made. It plays the video
/// once its pictures are counted; one already playing goes on.
inline void playToTheEnd(benchmark::State& state, plat::VideoPlayer& player,
                         std::chrono::steady_clock::time_point ready, double cpuBefore,
                         const std::function<void()>& eachPass = {}) {
    using Steady = std::chrono::steady_clock;
    std::optional<Steady::time_point> firstPicture;
    // The main thread's CPU time per picture: the main-loop passes that
    // hand pictures over, through the layer to the window drawn.
    std::vector<double> mainMs;
    std::uint64_t warmAllocations = 0;
    std::uint64_t warmPictures = 0;
    int pictures = 0;
    const auto timing = player.addFrameObserver([&] {
        if (!firstPicture) firstPicture = Steady::now();
        ++pictures;
    });
    player.play();
    const Steady::time_point started = Steady::now();
    while (player.rate() > 0 || Steady::now() - started < std::chrono::seconds(1)) {
        if (eachPass) eachPass();
        const int before = pictures;
        const bool warm = pictures > 30;
        const test::CountedAllocations allocated(test::CountedAllocations::Scope::kThisThread);
        const double t0 = threadCpuMs();
        // Sleeps until there is work, as the application's loop does:
        // a pass that never slept would spin and count as playback.
        plat::RunLoop::main().runInMode(plat::RunLoopMode::Default, std::chrono::milliseconds(5), true);
        const double ms = threadCpuMs() - t0;
        // Read before this loop's own bookkeeping allocates.
        const auto passAllocations = static_cast<std::uint64_t>(allocated.count());
        if (pictures > before) {
            mainMs.push_back(ms / (pictures - before));
            if (warm) {
                warmAllocations += passAllocations;
                warmPictures += static_cast<std::uint64_t>(pictures - before);
            }
        }
        if (Steady::now() - started > std::chrono::seconds(120)) break;
    }
    const double played = std::chrono::duration<double>(Steady::now() - started).count();
    const plat::VideoPlaybackCounters counters = player.counters();
    double mean = 0;
    for (const double ms : mainMs) mean += ms;
    mean = mainMs.empty() ? 0 : mean / static_cast<double>(mainMs.size());
    state.counters["shown_per_s"] = static_cast<double>(counters.framesShown) / played;
    state.counters["shown"] = static_cast<double>(counters.framesShown);
    state.counters["dropped"] = static_cast<double>(counters.framesDropped);
    state.counters["decoded"] = static_cast<double>(counters.framesDecoded);
    const auto& offsets = counters.offsets;
    state.counters["av_mean_size_ms"] =
        offsets.count ? offsets.sumOfSizes / static_cast<double>(offsets.count) * 1000 : 0;
    state.counters["av_p95_size_ms"] = offsets.sizeQuantile(0.95) * 1000;
    state.counters["av_max_ms"] = offsets.largestSize * 1000;
    state.counters["first_picture_ms"] =
        firstPicture ? std::chrono::duration<double, std::milli>(*firstPicture - ready).count() : -1;
    state.counters["main_ms_mean"] = mean;
    state.counters["main_ms_p99"] = quantile(mainMs, 0.99);
    state.counters["allocs_per_picture"] =
        warmPictures ? static_cast<double>(warmAllocations) / static_cast<double>(warmPictures) : 0;
    state.counters["cpu_s"] = cpuSeconds() - cpuBefore;
}

}  // namespace bench
