// The time from loading a music video's address to its ready status (1):
// from a file address, and through the local proxy over a complete stream,
// side by side.
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/mvproxy/MVProxy.h"
#include "engine/net/NetworkPeers.h"
#include "engine/net/network/Network.h"
#include "mv/player/MvPlayerController.h"
#include "platform/runloop/RunLoop.h"

#include "support/GeneratedMedia.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef";

class FixedAddress final : public MvDownloadSide {
public:
    explicit FixedAddress(std::string url) : url_(std::move(url)) {}
    // Ignores the hash and quality asked for and completes before returning, so no address lookup
    // adds to the measured time.
    void playMV(const std::string&, const std::string&, const std::string&, bool, AddressBlock completion) override {
        completion(url_);
    }
    void stopPreviousPlayingTask() override {}

private:
    const std::string url_;
};

class StatusWatch final : public MvPlayBackProtocol {
public:
    void updatePosition(double, double) override {}
    // Keeps only the latest status, so a short-lived one can be overwritten before the waiting
    // loop looks at it.
    void playbackStatus(MvPlayBackStatus status) override { last = status; }
    void updateCachePosition(double, double) override {}
    void playBuffering(bool) override {}
    MvPlayBackStatus last = MvPlayBackStatus::Loading;
};

void loadToReady(benchmark::State& state, const std::string& url) {
    const auto controller = MvPlayerController::create({std::make_shared<FixedAddress>(url), [](auto) {}});
    const auto watch = std::make_shared<StatusWatch>();
    controller->setBackProtocol(watch);
    for (auto _ : state) {
        // Without this reset, the Ready or Playing left by the previous iteration could end the
        // next wait early.
        watch->last = MvPlayBackStatus::Loading;
        bool loaded = false;
        controller->playWithHash(kHash, "mp4", "", "bench", 0, false, MvQuality::kBase, [&] { loaded = true; });
        const bool ready = plat::RunLoop::main().runUntil(
            [&] {
                // Playing counts as well, because the status may already have moved past Ready
                // when the condition is checked. Failed ends the wait at once instead of using up
                // the 30 seconds.
                return loaded && (watch->last == MvPlayBackStatus::Ready || watch->last == MvPlayBackStatus::Playing ||
                                  watch->last == MvPlayBackStatus::Failed);
            },
            std::chrono::seconds(30));
        if (!ready || watch->last == MvPlayBackStatus::Failed) {
            state.SkipWithError("the video did not become ready");
            break;
        }
    }
    controller->stop();
}

void BM_LoadToReadyFromFile(benchmark::State& state) {
    loadToReady(state, "file://" + test::generatedMedia("mvfast.mp4").string());
}
BENCHMARK(BM_LoadToReadyFromFile)->Unit(benchmark::kMillisecond);

void BM_LoadToReadyThroughProxy(benchmark::State& state) {
    test::FixedApp app;
    communicate::Network network(&app);
    network.SetConfig({0, "", ""});
    network.SetAddressFamilyMode(2);
    if (!network.Start()) {
        state.SkipWithError("the network did not start");
        return;
    }
    while (!network.IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Declared after the network, so it is destroyed before the network it refers to.
    MVProxy proxy(network);
    using StreamPtr = engine::StreamAutoPtr<engine::NetStreamObject>;
    const StreamPtr stream =
        StreamPtr::Adopt(new engine::NetFileStream(test::generatedMedia("mvfast.mp4").string(), 0, true));
    std::string url;
    // The state is tested first, so no address is requested for a stream in another state. The
    // callback holds its own copy of the stream pointer.
    if (stream->GetState() != 1 || !proxy.GetProxyUrl(
                                       kHash, "mp4",
                                       [stream] {
                                           return std::pair{stream, true};
                                       },
                                       url)) {
        state.SkipWithError("no proxy address");
        return;
    }
    loadToReady(state, url);
}
BENCHMARK(BM_LoadToReadyThroughProxy)->Unit(benchmark::kMillisecond);

}  // namespace
