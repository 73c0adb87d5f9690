/*
 * Plays an HLS playlist and an RTMP stream from local servers through the whole controller and
 * judges the recorded sound. Both tests share one helper, which records into a WAV file and gives
 * back its audio data. The recordings are checked by length and by the frequency of their tone,
 * not byte by byte, since streamed audio may differ at its edges.
 */
#include "engine/media/controller/PlayController.h"

#include "OutputFixture.h"
#include "support/GeneratedMedia.h"
#include "support/LoopbackHttpServer.h"
#include "support/PlayedAudio.h"
#include "support/Process.h"
#include "support/RtmpPeers.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

using PlimoPlayer::AudioTypeInfo_;
using PlimoPlayer::PlayController;
using PlimoPlayer::Report;
using PlimoPlayer::ReportMessage;

namespace {

constexpr int kRate = 44100;
// Two channels of 16-bit samples make 4 bytes a frame, so a second is 176,400 bytes.
constexpr std::size_t kBytesPerSecond = kRate * 4;

// Plays `url` to its end into a WAV file and gives the recorded bytes.
std::vector<char> playToTheEnd(const std::string& url, const std::filesystem::path& wav) {
    // Declared outside the block so that it outlives the controller that reports to it.
    test::RecordingListener listener;
    {
        // Must be set before the controller opens its output, and stays set until the controller
        // is gone, as locals are destroyed in reverse order.
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        PlayController controller;
        controller.setListener(&listener);
        EXPECT_EQ(controller.setDataSource(url.c_str(), AudioTypeInfo_{}, 0, 0), 0);
        controller.prepareAsync();
        controller.start();
        // Start was called without waiting for the ready report, so this one wait covers
        // connecting, preparing and playing.
        EXPECT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(40)));
    }
    // Looked at after the controller is destroyed, so a late error is not missed. The same holds
    // for reading the WAV file.
    for (const Report& report : listener.status()) {
        EXPECT_NE(report.msg, static_cast<std::int32_t>(ReportMessage::Error)) << report.ext1 << "," << report.ext2;
    }
    return test::wavData(wav);
}

TEST(NetworkPlaybackTest, AnHlsPlaylistPlaysLikeFfmpegDecodesIt) {
    test::TempDir dir;
    const auto site = dir / "site";
    std::filesystem::create_directories(site);
    ASSERT_EQ(test::runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=4", "-c:a", "aac", "-f", "hls", "-hls_time", "1",
                                "-hls_playlist_type", "vod", (site / "list.m3u8").string()})
                  .exitCode,
              0);
    test::LoopbackHttpServer server(site);
    ASSERT_NE(server.port(), 0);
    const std::string url = server.url("list.m3u8");

    const std::vector<char> played = playToTheEnd(url, dir / "played.wav");
    const std::vector<char> expected = test::decodeWithFfmpeg(url, {}, {"-ac", "2", "-ar", "44100"});
    ASSERT_FALSE(expected.empty());
    // The segments' encoder padding may come out differently: one segment at most.
    EXPECT_NEAR(static_cast<double>(played.size()), static_cast<double>(expected.size()), kBytesPerSecond);
    // Length alone would accept noise or silence; the tone shows that the content was decoded at
    // the right rate.
    EXPECT_NEAR(test::toneFrequency(test::samplesOf(played), kRate), 440.0, 3.0);
}

TEST(NetworkPlaybackTest, AnRtmpStreamPlaysItsTone) {
    // The setting is for the whole process and is not restored afterwards.
    std::signal(SIGPIPE, SIG_IGN);  // as the program does; librtmp writes without MSG_NOSIGNAL
    test::FfmpegRtmpServer server(3);
    ASSERT_TRUE(server.ready());
    test::TempDir dir;
    const std::vector<char> played = playToTheEnd(server.url(), dir / "played.wav");
    // Three seconds are 529,200 bytes, and the result may be off by one second either way.
    EXPECT_NEAR(static_cast<double>(played.size()), 3.0 * kBytesPerSecond, kBytesPerSecond);
    EXPECT_NEAR(test::toneFrequency(test::samplesOf(played), kRate), 440.0, 3.0);
}

}  // namespace
