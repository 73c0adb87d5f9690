/*
 * Plays whole files through the player to a fake device on the shared loopback server and compares
 * the bytes the device collected with the expected audio. A helper connects the device, runs the
 * player from source to completion, and returns both the parameters of the first open request and
 * the audio. The last test starts the server without a device and expects an output error.
 */
#include "engine/media/controller/PlayController.h"

#include "OutputFixture.h"
#include "TonraDeviceSession.h"
#include "support/DsfFile.h"
#include "support/GeneratedMedia.h"

#include <gtest/gtest.h>

#include <cstring>

using PlimoPlayer::AudioTypeInfo_;
using PlimoPlayer::ErrorReport;
using PlimoPlayer::PlayController;
using PlimoPlayer::Report;
using PlimoPlayer::ReportMessage;

namespace {

// The settings that all tests here pass to send a song to the device.
AudioTypeInfo_ tonraDeviceInfo() {
    AudioTypeInfo_ info;
    info.audioType = 1;
    info.deviceFlag = 1;
    return info;
}

// Plays `path` through the device player to its end, with the device
// connected; the device's collected audio.
std::vector<std::uint8_t> playThroughTonra(const std::filesystem::path& path, test::RecordingListener& listener,
                                           std::vector<std::int32_t>& opened) {
    // Outlives the controller in the block below, so the device stays connected while the song
    // plays and its audio is read before it hangs up.
    test::TonraDeviceSession session;
    {
        PlayController controller;
        controller.setListener(&listener);
        EXPECT_EQ(controller.setDataSource(path.c_str(), tonraDeviceInfo(), 0, 0), 0);
        controller.prepareAsync();
        EXPECT_TRUE(listener.waitFor(Report::of(ReportMessage::Ready)));
        controller.start();
        EXPECT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(20)));
        controller.stop();
    }
    const auto opens = session.device->requestsOf(1, 0);
    // Without an open request `opened` stays empty, and the caller's comparison fails.
    if (!opens.empty()) opened = opens[0].ints;
    return session.device->collected();
}

}  // namespace

TEST(TonraPlaybackTest, AWavPlaysToTheDeviceAsFfmpegDecodesIt) {
    test::RecordingListener listener;
    std::vector<std::int32_t> opened;
    const auto song = test::generatedMedia("tone.wav");
    const std::vector<std::uint8_t> played = playThroughTonra(song, listener, opened);
    // The last number is the bytes per second: 44100 * 2 channels * 16 bits / 8 = 176400.
    EXPECT_EQ(opened, (std::vector<std::int32_t>{0, 44100, 2, 16, 176400}));
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 1);
    const std::vector<char> expected = test::decodeWithFfmpeg(song, {}, {"-ac", "2", "-ar", "44100"});
    // The output fades in over its first second; from then on every byte is
    // the decode's.
    const std::size_t fadeBytes = 44100 * 4 + 4410 * 4;
    // The sizes must match first, as `std::equal` gets no end for the played bytes. The part
    // skipped is (44100 + 4410) * 4 = 194040 bytes, or 1.1 s.
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin() + fadeBytes, expected.end(),
                           reinterpret_cast<const char*>(played.data()) + fadeBytes));
}

TEST(TonraPlaybackTest, DsdReachesTheDeviceAsTheOutputHandsItOver) {
    test::TempDir dir;
    const auto path = dir / "tone.dsf";
    const std::vector<std::uint8_t> data = test::writeDsf(path, 40);
    ASSERT_EQ(test::probeMedia(path)["codec_name"], "dsd_lsbf_planar");
    test::RecordingListener listener;
    std::vector<std::int32_t> opened;
    const std::vector<std::uint8_t> played = playThroughTonra(path, listener, opened);
    // Here samples have one bit: 2822400 * 2 * 1 / 8 = 705600 bytes per second.
    EXPECT_EQ(opened, (std::vector<std::int32_t>{1, 2822400, 2, 1, 705600}));
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 1);
    // Compared from the first byte, with no allowance for a fade.
    EXPECT_EQ(played, data);
}

TEST(TonraPlaybackTest, WithoutADeviceTheSongIsAnOutputError) {
    // Starts the server if no earlier test did; no session is made, so no device connects.
    test::TonraServer::shared();
    test::RecordingListener listener;
    PlayController controller;
    controller.setListener(&listener);
    ASSERT_EQ(controller.setDataSource(test::generatedMedia("tone.wav").c_str(), tonraDeviceInfo(), 0, 0), 0);
    controller.prepareAsync();
    EXPECT_TRUE(listener.waitFor(Report::of(ErrorReport::Output, 0)));
}
