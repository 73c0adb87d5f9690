// One position report through the media-key manager while the MPRIS
// adapter is connected to a bus of the benchmark's own and nothing changed:
// it comes 24 times a second during playback and must send nothing.
#include "platform/notify/NotificationCenter.h"
#include "platform/nowplaying/MprisAdapter.h"
#include "player/keys/MediaKeyManager.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

#include <benchmark/benchmark.h>

namespace {

// Starts a private session bus, connects a media-key manager to it and posts the same playback
// notification over and over. The bus address must be in the environment before the manager starts
// listening, and the playing state and song must be set before the first post. That first post is
// left out of the timing, so the loop sees only repeats.
void BM_PositionReportWithBusConnected(benchmark::State& state) {
    test::ChildProcess daemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
    // The daemon writes its address to standard output as one line, so a newline means the whole
    // address has arrived.
    if (!daemon.readUntil("\n")) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", daemon.output().substr(0, daemon.output().find('\n')));
    plat::NowPlayingCenter nowPlaying;
    plat::RemoteCommandCenter commands;
    MediaKeyManager manager({nowPlaying, commands});
    manager.listenToMediakey();
    if (!manager.busAdapter()) {
        state.SkipWithError("the adapter did not connect");
        return;
    }
    {
        const auto& info = PlayingInfo::shared();
        // The inner block releases the lock before any notification is posted.
        std::lock_guard lock(*info);
        info->playStatus = PlayingInfo::kStatusPlaying;
        info->songName = "Singer - Song";
        info->singerName = "Singer";
    }
    const plat::Value report{{"position", 61'500.0}, {"duration", 200'000.0}};
    auto& center = plat::NotificationCenter::defaultCenter();
    center.post(kZQAudioPlayerPlayNotification, {}, report);
    // Taken after the first post and compared after the loop: a different id would mean the
    // repeats were not treated as the same track.
    const std::string track = manager.busAdapter()->trackId();
    for (auto _ : state) center.post(kZQAudioPlayerPlayNotification, {}, report);
    if (manager.busAdapter()->trackId() != track) state.SkipWithError("the track changed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PositionReportWithBusConnected);

}  // namespace
