// The real program with its shipped start page, on the private session bus
// and virtual display this test runs on: songs opened with it are listed and
// played, the desktop's controls and the page's own buttons steer them, and
// the list outlives the program. The page's state is read from the lines it
// writes into the program's log.

#include "support/ChildProcess.h"
#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/Process.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Where the page's play button sits in the 1000 x 690 window: in the middle
// of the bottom bar's row of controls.
constexpr int kPlayButtonX = 500;
constexpr int kPlayButtonY = 639;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// Runs the program for one home, as many times as a test asks.
class PageProgram {
public:
    explicit PageProgram(std::string sink) : sink_(std::move(sink)) {}
    ~PageProgram() {
        if (process_) end();
    }

    const test::TempDir& home() const { return home_; }

    void start(const std::vector<std::string>& songs = {}) {
        process_ = std::make_unique<test::ChildProcess>(argv(songs), environment());
    }

    /// Another start for the same home, to its end.
    std::optional<test::ChildProcess::Ending> startAgain(const std::vector<std::string>& songs) const {
        test::ChildProcess again(argv(songs), environment());
        return again.waitForEnd(test::scaled(60s));
    }

    /// What every start wrote to standard error so far.
    std::string errors() const {
        std::ifstream file(errorsFile());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    /// Every log line written so far, the running program's buffer included.
    std::string log() const {
        const fs::path folder = home_ / "Application Support" / "Log";
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path().string());
        // Day files first, oldest first; the running buffer last.
        std::ranges::sort(files, [](const std::string& a, const std::string& b) {
            return std::pair(a.ends_with(".mmap2"), a) < std::pair(b.ends_with(".mmap2"), b);
        });
        if (files.empty()) return {};
        files.insert(files.begin(), PLIMO_LOGCAT);
        return test::runProcess(files).output;
    }

    /// The page logged `line` at least `count` times.
    bool pageSaid(const std::string& line, std::size_t count = 1) const { return logged("Info:" + line, count); }
    /// The page has logged `line` by now.
    bool pageHasSaid(const std::string& line) const { return occurrences(log(), "Info:" + line) > 0; }
    /// The page logged `line` as an error.
    bool pageReported(const std::string& line) const { return logged("Error:" + line, 1); }

    std::optional<int> end() {
        if (!process_->signal(SIGTERM)) return std::nullopt;
        const auto ending = process_->waitForEnd(test::scaled(30s));
        process_.reset();
        return ending ? ending->exitCode : std::nullopt;
    }

private:
    bool logged(const std::string& text, std::size_t count) const {
        if (test::waitUntil([&] { return occurrences(log(), text) >= count; }, test::scaled(30s))) return true;
        // The program's own account is the only trace of where it stopped.
        std::cerr << "the program's log, waiting for \"" << text << "\":\n" << log() << "\n";
        return false;
    }

    /// Through a shell that appends standard error to a file and then
    /// becomes the program.
    std::vector<std::string> argv(const std::vector<std::string>& songs) const {
        std::vector<std::string> all{"sh", "-c", "exec \"$0\" \"$@\" 2>>\"$PLIMO_TEST_ERRORS\"", PLIMO_PROGRAM};
        all.insert(all.end(), songs.begin(), songs.end());
        return all;
    }

    fs::path errorsFile() const { return home_ / "errors.txt"; }

    std::vector<std::string> environment() const {
        // The user's home too, to see what the program leaves in it.
        // No screen reader here: a web process handed an accessibility bus it
        // cannot reach warns on standard error, which these tests read as the
        // program's own.
        return {"HOME=" + home_.path().string(), "PLIMO_HOME=" + home_.path().string(), "PLIMO_AUDIO_SINK=" + sink_,
                "PLIMO_TEST_ERRORS=" + errorsFile().string(), "WEBKIT_A11Y_BUS_ADDRESS="};
    }

    test::TempDir home_;
    std::string sink_;
    std::unique_ptr<test::ChildProcess> process_;
};

std::string copySong(const std::string& media, const fs::path& to) {
    fs::copy_file(test::generatedMedia(media), to);
    return to.string();
}

test::ProcessResult mpris(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.plimo",
                                  "/org/mpris/MediaPlayer2"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProcess(argv);
}

bool mprisStatusIs(const std::string& status) {
    return test::waitUntil(
        [&] {
            return mpris({"org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                          "string:PlaybackStatus"})
                       .output.find('"' + status + '"') != std::string::npos;
        },
        test::scaled(10s));
}

bool mprisPropertyHolds(const std::string& property, const std::string& shown) {
    return test::waitUntil(
        [&] {
            return mpris({"org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                          "string:" + property})
                       .output.find(shown) != std::string::npos;
        },
        test::scaled(10s));
}

int setMprisProperty(const std::string& property, const std::string& value) {
    return mpris({"org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player", "string:" + property,
                  value})
        .exitCode;
}

/// `played` holds `expected` from `offset` on, past the player's fade-in.
void expectHolds(const std::vector<std::int16_t>& played, std::size_t offset,
                 const std::vector<std::int16_t>& expected) {
    const std::size_t fadeSamples = (44100 + 4410) * 2;
    ASSERT_LE(offset + expected.size(), played.size());
    std::size_t differing = 0;
    for (std::size_t i = fadeSamples; i < expected.size(); ++i) {
        if (std::abs(played[offset + i] - expected[i]) > 1) ++differing;
    }
    EXPECT_EQ(differing, 0u);
}

std::vector<std::int16_t> decoded(const fs::path& song) {
    return test::samplesOf(test::decodeWithFfmpeg(song, {}, {"-ac", "2", "-ar", "44100"}));
}

}  // namespace

TEST(StartPage, SongsOnTheCommandLineAreListedAndPlayedInOrderIntoTheSink) {
    const test::TempDir songs;
    const std::string first = copySong("tone.flac", songs / "first.flac");
    const std::string second = copySong("tone.wav", songs / "Track Singer - second.wav");
    const fs::path wav = songs / "played.wav";
    PageProgram program("wav:" + wav.string());
    program.start({first, second});

    EXPECT_TRUE(program.pageSaid("list 2 ("));
    EXPECT_TRUE(program.pageSaid("play 1/2: first"));
    // In order: the second follows, and playback ends after it.
    EXPECT_TRUE(program.pageSaid("play 2/2: second"));
    EXPECT_TRUE(program.pageSaid("end of list"));
    EXPECT_EQ(program.end(), 0);

    const auto played = test::samplesOf(test::wavData(wav));
    const auto firstSamples = decoded(first);
    const auto secondSamples = decoded(second);
    // The start-up sound, well under a second, comes before the songs.
    const std::size_t songsSize = firstSamples.size() + secondSamples.size();
    ASSERT_GE(played.size(), songsSize);
    const std::size_t opening = played.size() - songsSize;
    EXPECT_LT(opening, 44100u * 2);
    expectHolds(played, opening, firstSamples);
    expectHolds(played, opening + firstSamples.size(), secondSamples);
}

TEST(StartPage, MprisNextAndThePagesPauseButtonSteerPlaybackAndASecondStartAddsItsSong) {
    const test::TempDir songs;
    const std::string first = copySong("long.flac", songs / "first.flac");
    const std::string second = copySong("long.mp3", songs / "second.mp3");
    PageProgram program("null");
    program.start({first, second});
    ASSERT_TRUE(program.pageSaid("play 1/2: first"));
    ASSERT_TRUE(program.pageSaid("status playing"));

    ASSERT_EQ(mpris({"org.mpris.MediaPlayer2.Player.Next"}).exitCode, 0);
    EXPECT_TRUE(program.pageSaid("play 2/2: second"));
    ASSERT_TRUE(program.pageSaid("status playing", 2));
    EXPECT_TRUE(mprisStatusIs("Playing"));

    // A click before the window is shown would land on nothing.
    const std::string window = test::shownProgramWindowId();
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--window", window, std::to_string(kPlayButtonX),
                                std::to_string(kPlayButtonY), "click", "1"})
                  .exitCode,
              0);
    EXPECT_TRUE(program.pageSaid("status paused"));
    EXPECT_TRUE(mprisStatusIs("Paused"));

    const std::string third = copySong("tone.flac", songs / "third.flac");
    const auto again = program.startAgain({third});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->exitCode, 0);
    EXPECT_TRUE(program.pageSaid("list 3 ("));
    EXPECT_TRUE(program.pageSaid("play 3/3: third"));
    EXPECT_EQ(program.end(), 0);
}

TEST(StartPage, TheListOutlivesARestartAndASongGoneFromDiskIsShownAndSkipped) {
    const test::TempDir songs;
    const std::string gone = copySong("tone.flac", songs / "gone.flac");
    const std::string kept = copySong("tone.flac", songs / "kept.flac");
    PageProgram program("wav:" + (songs / "played.wav").string());
    program.start({gone, kept});
    ASSERT_TRUE(program.pageSaid("end of list"));
    ASSERT_EQ(program.end(), 0);

    fs::remove(gone);
    program.start();
    ASSERT_TRUE(program.pageSaid("ready: 2 songs"));
    // The second song was the current one: next wraps round to the first.
    ASSERT_EQ(mpris({"org.mpris.MediaPlayer2.Player.Next"}).exitCode, 0);
    EXPECT_TRUE(program.pageSaid("play 1/2: gone", 2));
    EXPECT_TRUE(program.pageReported("failed 1: gone"));
    EXPECT_TRUE(program.pageSaid("play 2/2: kept", 2));
    EXPECT_TRUE(program.pageSaid("status playing", 3));
    EXPECT_EQ(program.end(), 0);
}

TEST(StartPage, TheDesktopsVolumeLoopAndShuffleReachThePageAndOutliveARestart) {
    const test::TempDir songs;
    PageProgram program("null");
    program.start({copySong("long.flac", songs / "first.flac")});
    // The song reaches the list after the page is ready: the restart below
    // finds it only if it was stored before this run ends.
    ASSERT_TRUE(program.pageSaid("play 1/1: first"));
    // The page's own mode, in order, is what the desktop is shown.
    EXPECT_TRUE(mprisPropertyHolds("LoopStatus", "\"None\""));

    ASSERT_EQ(setMprisProperty("Volume", "variant:double:0.2"), 0);
    EXPECT_TRUE(program.pageSaid("volume 20"));
    ASSERT_EQ(setMprisProperty("LoopStatus", "variant:string:Track"), 0);
    EXPECT_TRUE(program.pageSaid("mode repeatOne"));
    ASSERT_EQ(setMprisProperty("Shuffle", "variant:boolean:true"), 0);
    EXPECT_TRUE(program.pageSaid("mode shuffle"));
    EXPECT_TRUE(mprisPropertyHolds("LoopStatus", "\"Playlist\""));
    EXPECT_NE(setMprisProperty("LoopStatus", "variant:string:Sometimes"), 0);
    ASSERT_EQ(program.end(), 0);

    program.start();
    ASSERT_TRUE(program.pageSaid("ready: 1 songs, mode shuffle"));
    EXPECT_TRUE(mprisPropertyHolds("Volume", "double 0.2"));
    EXPECT_TRUE(mprisPropertyHolds("Shuffle", "boolean true"));
    ASSERT_EQ(setMprisProperty("Shuffle", "variant:boolean:false"), 0);
    EXPECT_TRUE(program.pageSaid("mode repeatAll"));
    ASSERT_EQ(setMprisProperty("LoopStatus", "variant:string:None"), 0);
    EXPECT_TRUE(program.pageSaid("mode order"));
    EXPECT_TRUE(mprisPropertyHolds("LoopStatus", "\"None\""));
    EXPECT_EQ(program.end(), 0);
}

TEST(StartPage, FilesThatCannotPlayAreNamedWithTheirReasonAndTheRestPlays) {
    const test::TempDir songs;
    const std::string missing = (songs / "nonexistent.flac").string();
    const std::string text = (songs / "notes.mp3").string();
    std::ofstream(text) << "a shopping list, not a song\n";
    const std::string song = copySong("tone.flac", songs / "song.flac");
    PageProgram program("null");
    program.start({missing, text, song});
    EXPECT_TRUE(program.pageSaid("play 1/1: song"));
    ASSERT_TRUE(program.pageSaid("end of list"));
    // Those two lines and nothing else: a normal run has no complaint.
    EXPECT_EQ(program.errors(), "plimo: " + missing + ": not found\nplimo: " + text + ": not an audio file\n");

    // Handed to the running program: named by the start that was given it.
    const auto again = program.startAgain({missing});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->exitCode, 1);
    EXPECT_EQ(program.errors().substr(program.errors().rfind("plimo: ")), "plimo: " + missing + ": not found\n");

    // Gone from the list's folder since: the page says so in words.
    fs::remove(song);
    ASSERT_EQ(mpris({"org.mpris.MediaPlayer2.Player.Next"}).exitCode, 0);
    EXPECT_TRUE(program.pageReported("failed 1: song (not found)"));
    fs::copy_file(text, song);
    ASSERT_EQ(mpris({"org.mpris.MediaPlayer2.Player.Next"}).exitCode, 0);
    EXPECT_TRUE(program.pageReported("failed 1: song (not an audio file)"));
    EXPECT_EQ(program.end(), 0);
    EXPECT_EQ(program.errors().find("FFmpeg"), std::string::npos);
}

TEST(StartPage, APlainRunLogsNoErrorNorNoiseAndLeavesNothingInTheHome) {
    const test::TempDir songs;
    PageProgram program("null");
    program.start({copySong("tone.flac", songs / "song.flac")});
    ASSERT_TRUE(program.pageSaid("end of list"));
    // Before the end, past which a sanitizer build has its say.
    EXPECT_EQ(program.errors(), "");
    EXPECT_EQ(program.end(), 0);
    const std::string log = program.log();
    EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
    // What every song's end brings is no news worth a line.
    EXPECT_EQ(log.find("want data size"), std::string::npos);
    // Playing stores nothing in the user's music folder, so makes none there.
    EXPECT_FALSE(fs::exists(program.home() / "Music"));
}

TEST(StartPage, SongsAtTwoRatesAreBothKeptBesideTheSinksFile) {
    const test::TempDir songs;
    const std::string first = copySong("tone.flac", songs / "first.flac");
    const std::string second = copySong("tagged.flac", songs / "second.flac");
    const fs::path wav = songs / "played.wav";
    PageProgram program("wav:" + wav.string());
    program.start({first, second});
    ASSERT_TRUE(program.pageSaid("end of list"));
    EXPECT_EQ(program.end(), 0);

    // The first rate's file ends with the first song (after the start-up
    // sound); the second song, at 48 kHz, is in a file of its own.
    const auto played = test::samplesOf(test::wavData(wav));
    const auto firstSamples = decoded(first);
    ASSERT_GE(played.size(), firstSamples.size());
    expectHolds(played, played.size() - firstSamples.size(), firstSamples);
    const auto other = test::samplesOf(test::wavData(songs / "played.48000Hz.2ch.wav"));
    const auto secondSamples = test::samplesOf(test::decodeWithFfmpeg(second, {}, {"-ac", "2", "-ar", "48000"}));
    ASSERT_EQ(other.size(), secondSamples.size());
    expectHolds(other, 0, secondSamples);
}

namespace {

/// The program's windows shown on the display, by X id.
std::vector<std::string> shownProgramWindows() {
    std::vector<std::string> shown;
    std::istringstream ids(test::runProcess({"xdotool", "search", "--onlyvisible", "--class", "Plimo"}).output);
    for (std::string id; std::getline(ids, id);) {
        if (!id.empty() && test::windowIsViewable(id)) shown.push_back(id);
    }
    return shown;
}

/// A program window that is not among `before` shows.
bool aNewWindowIsShown(const std::vector<std::string>& before) {
    return std::ranges::any_of(shownProgramWindows(),
                               [&](const std::string& id) { return std::ranges::find(before, id) == before.end(); });
}

/// A program window that is not among `before` shows within the time limit.
bool aNewWindowShows(const std::vector<std::string>& before) {
    return test::waitUntil([&] { return aNewWindowIsShown(before); }, test::scaled(20s));
}

}  // namespace

// The page's own buttons for the native views, clicked where a user clicks
// them in the 1000 x 690 window: the now-playing page comes and goes, and
// the desktop lyric window, About and the mini player each show a window.
TEST(StartPage, ThePagesViewButtonsBringTheNowPlayingPageAndShowEachWindow) {
    PageProgram program("null");
    program.start();
    ASSERT_TRUE(program.pageSaid("ready: 0 songs"));
    const std::string main = test::shownProgramWindowId();
    ASSERT_FALSE(main.empty());
    const auto click = [&](int x, int y) {
        return test::runProcess(
                   {"xdotool", "mousemove", "--window", main, std::to_string(x), std::to_string(y), "click", "1"})
                   .exitCode == 0;
    };
    // The view buttons, right of the play controls in the bottom bar; About
    // in the top bar.
    constexpr int kViewButtonsY = 637;
    constexpr int kNowPlayingX = 685;
    constexpr int kLyricX = 760;
    constexpr int kMiniX = 810;
    constexpr int kAboutX = 863;
    constexpr int kTopBarY = 20;

    // Over the now-playing page, and until it has slid out again, the page
    // takes presses only where it has declared the controls it keeps, which
    // it does once the slide is done: such a press is made again until it
    // has done its work.
    const auto clickUntil = [&](int x, int y, const std::function<bool()>& done) {
        return test::waitUntil([&] { return click(x, y) && test::waitUntil(done, test::scaled(3s)); },
                               test::scaled(60s));
    };

    // A press in the moments after the page said it is ready may still be
    // lost on a busy machine, as it may for a user: it is made again.
    EXPECT_TRUE(clickUntil(kNowPlayingX, kViewButtonsY, [&] { return program.pageHasSaid("view portrait up"); }))
        << "the now-playing page did not come";
    EXPECT_TRUE(clickUntil(kNowPlayingX, kViewButtonsY, [&] { return program.pageHasSaid("view portrait down"); }))
        << "the now-playing page did not go";

    auto before = shownProgramWindows();
    ASSERT_TRUE(click(kLyricX, kViewButtonsY));
    EXPECT_TRUE(program.pageSaid("desktop lyric open"));
    EXPECT_TRUE(aNewWindowShows(before)) << "the desktop lyric window did not show";
    // The button stays lit while the window is open, though the window
    // reports its first placement after it opened: its next click closes it.
    ASSERT_TRUE(click(kLyricX, kViewButtonsY));
    EXPECT_TRUE(test::waitUntil([&] { return !aNewWindowIsShown(before); }, test::scaled(20s)))
        << "the lyric button did not close the desktop lyric window";

    // Other windows of the program may come and go meanwhile (the lyric
    // window's panels): About is known by its title.
    const auto aboutIsShown = [] {
        return !test::runProcess({"xdotool", "search", "--onlyvisible", "--name", "关于"}).output.empty();
    };
    EXPECT_TRUE(clickUntil(kAboutX, kTopBarY, aboutIsShown)) << "About did not show";

    before = shownProgramWindows();
    ASSERT_TRUE(click(kMiniX, kViewButtonsY));
    EXPECT_TRUE(aNewWindowShows(before)) << "the mini player did not show";
    EXPECT_EQ(program.end(), 0);
}
