/*
 * Runs OpeningSoundProcedure with a generated sound and an audio sink that writes a WAV file, then
 * compares the samples written with the source. An open descriptor on that file shows that the
 * sound is still kept, and a manual clock moves time to its release. The sink variable, the
 * settings and the clock must be set before runProcedure(). Stopping is permanent for the process,
 * so that test works in a child.
 */
#include "shell/startup/OpeningSoundProcedure.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/audio/WavFile.h"
#include "platform/files/Bundle.h"
#include "platform/runloop/RunLoop.h"

#include "support/ManualClockScope.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using plat::RunLoop;
namespace fs = std::filesystem;

namespace {

// WAV numbers are little-endian, so the low byte goes first here and the low half first in put32:
// 8000 (0x1F40) is written as 40 1F 00 00.
void put16(std::ofstream& out, std::uint16_t v) { out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Half a second of stereo at 8 kHz: a ramp over the whole 16-bit range, so
// that scaling shows on every sample.
std::vector<std::int16_t> writeLoginSound(const fs::path& file) {
    std::vector<std::int16_t> samples(8000);
    // The ramp ends at -32000 + 8 * 7999 = 31992, so the cast to 16 bits loses nothing.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(-32000 + 8 * i);
    std::ofstream out(file, std::ios::binary);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus 16000
    // bytes of samples.
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 2);
    put32(out, 8000);
    put32(out, 8000 * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return samples;
}

// Looks through the links in /proc/self/fd, which exists on Linux, for one that points at exactly
// this path. A descriptor may close between listing and reading; the error_code overload then
// gives an empty path instead of throwing.
bool processHoldsOpen(const fs::path& file) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == file) return true;
    }
    return false;
}

// Runs the procedure off the main thread, as the start does, while the main
// loop answers its settings read.
void runProcedure() {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        OpeningSoundProcedure::run();
        done = true;
    });
    // EXPECT rather than ASSERT, so that a timeout still reaches join(): destroying a joinable
    // std::thread ends the program.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, test::scaled(10s)));
    worker.join();
}

class OpeningSoundProcedureTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousResources = plat::resourceFolder();
        plat::setResourceFolder(folder.path());
        login = writeLoginSound(folder / "login.wav");
        const auto settings = folder / "config.plist";
        AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    }
    void TearDown() override { plat::setResourceFolder(previousResources); }

    void setSound(bool playOpening, double volume) {
        AppNotifyCenter::shared().updateValue(plat::Value{{"PlayOpening", playOpening ? 1 : 0}, {"PlayVolume", volume}},
                                              "Base", HubValueKind::Settings, false);
    }

    test::TempDir folder;
    fs::path previousResources;
    std::vector<std::int16_t> login;
};

}  // namespace

TEST_F(OpeningSoundProcedureTest, PlaysTheResourceAtTheStoredVolumeAndReleasesItTenSecondsAfter) {
    struct Case {
        double volume;
        double gain;
    };
    // A volume of 50 is held to full gain. A volume of 0 still writes all 8000 samples, as zeros,
    // unlike a switched-off sound, which leaves no file.
    for (const Case c : {Case{0.5, 0.5}, Case{50, 1.0}, Case{0, 0.0}}) {
        test::ManualClockScope clock;
        const fs::path out = folder / ("played-" + std::to_string(c.volume) + ".wav");
        const test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + out.string());
        setSound(true, c.volume);
        runProcedure();
        // The file may be read while it is still being written, so the wait is for the full sample
        // count.
        ASSERT_TRUE(test::waitUntil([&] {
            const auto played = plat::readWavFile(out);
            return played && played->samples.size() == login.size();
        })) << c.volume;
        const auto played = plat::readWavFile(out);
        for (std::size_t i = 0; i < login.size(); ++i) {
            ASSERT_NEAR(played->samples[i], login[i] * c.gain, 1.0) << c.volume << " at " << i;
        }
        // Half a second of sound is kept for 10 s, then released.
        EXPECT_TRUE(processHoldsOpen(out));
        clock.advance(9.9);
        RunLoop::main().runOnce();
        EXPECT_TRUE(processHoldsOpen(out)) << c.volume;
        clock.advance(0.1);
        EXPECT_TRUE(test::waitUntil([&] { return !processHoldsOpen(out); })) << c.volume;
    }
}

TEST_F(OpeningSoundProcedureTest, PlayOpeningOffIsSilent) {
    const fs::path out = folder / "silent.wav";
    const test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + out.string());
    setSound(false, 1.0);
    runProcedure();
    EXPECT_FALSE(fs::exists(out));
}

// The stop is for good, so it runs in a child process of its own.
TEST_F(OpeningSoundProcedureTest, StopReleasesTheKeptSoundAndLaterRunsPlayNothing) {
    // In this style the child starts the test binary afresh and runs the fixture again, so it has
    // its own temporary folder. std::exit skips the destructors of locals, hence the explicit
    // remove_all below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stopWhilePlaying = [&] {
        // The release is due in 10 s on a clock that does not move.
        test::ManualClockScope clock;
        const fs::path out = folder / "kept.wav";
        const fs::path late = folder / "late.wav";
        setSound(true, 1.0);
        {
            const test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + out.string());
            runProcedure();
        }
        if (!test::waitUntil([&] { return processHoldsOpen(out); })) return "the sound was not kept";
        OpeningSoundProcedure::stop();
        // Checked without waiting: the sound must already be released when stop() returns.
        if (processHoldsOpen(out)) return "the stop left the sound kept";
        const test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + late.string());
        runProcedure();
        if (fs::exists(late)) return "a run after the stop played";
        return "stopped";
    };
    // The child exits with 0 whatever happened, so the text on stderr decides: none of the failure
    // messages contains "stopped".
    EXPECT_EXIT(
        {
            std::fputs(stopWhilePlaying(), stderr);
            fs::remove_all(folder.path());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "stopped");
}

// NaN fails every ordered comparison and could slip through a plain clamp, so it has its own row
// and must give full gain.
TEST(OpeningSoundGain, StoredVolumesAreHeldToTheUnitRange) {
    for (const auto& [stored, gain] : std::vector<std::pair<double, float>>{
             {0.5, 0.5f}, {50, 1.0f}, {-1, 0.0f}, {1, 1.0f}, {0, 0.0f}, {std::nan(""), 1.0f}}) {
        EXPECT_EQ(OpeningSoundProcedure::gainOf(stored), gain) << stored;
    }
}
