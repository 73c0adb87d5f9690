// Two starts of the real program for one home: on the private session bus
// and virtual display this test runs on, and without a bus.

#include "foundation/LogFolder.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"
#include "platform/instance/CommandLineURI.h"
#include "platform/instance/HandOverMessage.h"
#include "platform/instance/InstanceLock.h"
#include "platform/instance/SingleInstance.h"
#include "platform/instance/UnixSocketAddress.h"

#include "support/ChildProcess.h"
#include "support/ForeignListener.h"
#include "support/GeneratedMedia.h"
#include "support/Process.h"
#include "support/ProgramWindow.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "WindowCloseRequest.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

std::filesystem::path logFolder(const test::TempDir& home) { return home / "Application Support" / "Log"; }

// A start's environment without a session bus: the address names nothing.
std::vector<std::string> withoutBus(const test::TempDir& runtime, std::vector<std::string> environment = {}) {
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "no-bus").string());
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.path().string());
    return environment;
}

// The lines a running program has not yet written to its day file.
std::string bufferText(const test::TempDir& home) {
    return test::runProcess({PLIMO_LOGCAT, (logFolder(home) / "plimo.mmap2").string()}).output;
}

// The names of the files in `folder`, folders left out, one a line in order.
// Libraries the program uses keep folders of their own in the runtime folder
// (dconf, pulse), made while the program starts.
std::string filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    std::string lines;
    for (const auto& name : names) lines += name + "\n";
    return lines;
}

// The lines the program has written so far, in its day files and its buffer.
std::string loggedText(const test::TempDir& home) {
    if (!std::filesystem::exists(logFolder(home))) return {};
    return test::readLogFolder(logFolder(home)) + bufferText(home);
}

// Whether one line of `text` holds every one of `parts`.
bool someLineHolds(const std::string& text, const std::vector<std::string>& parts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto holds = [&](const std::string& part) { return line.find(part) != std::string::npos; };
        if (std::ranges::all_of(parts, holds)) return true;
    }
    return false;
}

// The start-up mark that the program's main loop writes a second after the
// launch.
const std::string kMarkFromTheMainLoop = "[StartupCrashMark][AppDelegate.cpp, operator(), ";

// What the program logs when a start hands it one file.
const std::string kHandedOneSong = "tell inner website to play 1 local songs (type 0)";

// The program, once its main loop runs: it holds its instance lock and its
// bus name from before its log opens, but answers later starts only from its
// main loop, and a later start waits for that answer for a time of its own
// (30 s) that a start slowed by a busy machine must not use up.
class RunningProgram {
public:
    RunningProgram(const test::TempDir& home, std::vector<std::string> environment)
        : home_(home), environment_(std::move(environment)) {
        environment_.push_back("PLIMO_HOME=" + home.path().string());
        process_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{PLIMO_PROGRAM}, environment_);
    }

    /// Its own main thread's mark, not one an earlier program of the home left.
    bool ready() const {
        const std::vector<std::string> mark{", " + std::to_string(process_->pid()) + "*][", kMarkFromTheMainLoop};
        return test::waitUntil([&] { return someLineHolds(loggedText(home_), mark); }, test::scaled(60s));
    }

    /// Another start for the same home with `arguments`, to its end.
    std::optional<test::ChildProcess::Ending> startAgain(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{PLIMO_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        test::ChildProcess again(argv, environment_);
        return again.waitForEnd(test::scaled(60s));
    }

    /// Another start with `song`, which must end at once with status 0 and
    /// leave the file to this program: it reaches the page through the
    /// collector of opened files, as the log says.
    ::testing::AssertionResult handsOver(const std::filesystem::path& song) const {
        const auto again = startAgain({song.string()});
        if (!again) return ::testing::AssertionFailure() << "the second start did not end";
        if (again->exitCode != 0) return ::testing::AssertionFailure() << "the second start did not end with status 0";
        if (!test::waitUntil([&] { return bufferText(home_).find(kHandedOneSong) != std::string::npos; },
                             test::scaled(30s))) {
            return ::testing::AssertionFailure() << "the file never reached the page";
        }
        return ::testing::AssertionSuccess();
    }

    test::ChildProcess& process() { return *process_; }

    /// Ends it with SIGTERM; its exit status.
    std::optional<int> end() {
        if (!process_->signal(SIGTERM)) return std::nullopt;
        const auto ending = process_->waitForEnd(test::scaled(30s));
        return ending ? ending->exitCode : std::nullopt;
    }

private:
    const test::TempDir& home_;
    std::vector<std::string> environment_;
    std::unique_ptr<test::ChildProcess> process_;
};

// The ids of the processes whose main threads wrote the log lines.
std::set<std::string> mainThreadWriters(const std::string& log) {
    std::set<std::string> writers;
    static const std::regex mainThread(R"(\]\[\d+, (\d+)\*\]\[)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), mainThread); it != std::sregex_iterator(); ++it) {
        writers.insert((*it)[1].str());
    }
    return writers;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

plat::FileDescriptor connectTo(const std::filesystem::path& file) {
    plat::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = plat::unixSocketAddress(file);
    if (!address || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return {};
    }
    return socket;
}

// The program's status byte to a peer; nothing when it closed the
// connection without one or did not answer in time.
std::optional<char> answerTo(int socket) {
    pollfd readable{socket, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(test::scaled(30s).count())) != 1) return std::nullopt;
    char status;
    if (::recv(socket, &status, 1, 0) != 1) return std::nullopt;
    return status;
}

// Only the day files and the one buffer: two writers leave more.
void expectOnlyTheLogsOfOneWriter(const test::TempDir& home) {
    static const std::regex expected(R"(plimo_\d{8}\.xlog|plimo\.mmap2)");
    for (const auto& entry : std::filesystem::directory_iterator(logFolder(home))) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(std::regex_match(name, expected)) << name;
    }
}

}  // namespace

TEST(SingleInstance, SecondStartHandsItsFileToTheFirstAndEndsAndOneProgramWritesTheLog) {
    const test::TempDir home;
    const auto song = home / "song one.mp3";
    std::filesystem::copy_file(test::generatedMedia("tagged.mp3"), song);
    RunningProgram first(home, {"PLIMO_HEADLESS=1"});
    ASSERT_TRUE(first.ready());

    EXPECT_TRUE(first.handsOver(song));
    EXPECT_EQ(first.end(), 0);

    const auto log = test::readLogFolder(logFolder(home));
    EXPECT_EQ(mainThreadWriters(log), std::set<std::string>{std::to_string(first.process().pid())});
    EXPECT_EQ(occurrences(log, "[StartupCrashMark][AppDelegate.cpp, init, "), 1u);
    expectOnlyTheLogsOfOneWriter(home);
    // Kept as opened with the program when it ended.
    EXPECT_NE(plat::readWholeFile(home / "Bookmark" / "bookmark").value_or("").find(song.string()), std::string::npos);
}

TEST(SingleInstance, SecondStartWithoutArgumentsBringsTheClosedMainWindowBackWithAndWithoutABus) {
    const test::TempDir runtime;
    for (const auto& environment : {std::vector<std::string>{}, withoutBus(runtime)}) {
        const test::TempDir home;
        RunningProgram first(home, environment);
        ASSERT_TRUE(first.ready());
        const std::string id = test::shownProgramWindowId();
        ASSERT_FALSE(id.empty());

        ASSERT_TRUE(test::requestWindowClose(id));
        ASSERT_TRUE(test::waitUntil([&] { return !test::windowIsViewable(id); }, test::scaled(10s)))
            << "closing did not hide it";
        const auto second = first.startAgain({});
        ASSERT_TRUE(second);
        EXPECT_EQ(second->exitCode, 0);
        EXPECT_TRUE(test::waitUntil([&] { return test::windowIsViewable(id); }, test::scaled(10s)));
        EXPECT_EQ(first.end(), 0);
    }
}

TEST(SingleInstance, WithoutABusASecondStartHandsItsFileOverThroughTheSocketAndTheLockDiesWithItsHolder) {
    const test::TempDir home;
    const test::TempDir runtime;
    const auto song = home / "song.mp3";
    std::filesystem::copy_file(test::generatedMedia("tagged.mp3"), song);
    const auto noBus = withoutBus(runtime, {"PLIMO_HEADLESS=1"});
    RunningProgram first(home, noBus);
    ASSERT_TRUE(first.ready());
    const auto files = filesIn(runtime.path());
    std::smatch named;
    ASSERT_TRUE(std::regex_match(files, named, std::regex(R"((plimo-[0-9a-f]{16})\.lock\n\1\.socket\n)"))) << files;
    const auto lockFile = runtime / (named[1].str() + ".lock");

    EXPECT_TRUE(first.handsOver(song));
    // A program killed outright leaves no lock behind, and its socket is
    // replaced by the next.
    ASSERT_TRUE(first.process().signal(SIGKILL));
    ASSERT_TRUE(first.process().waitForEnd(test::scaled(30s)));
    EXPECT_EQ(plat::InstanceLock(lockFile).state(), plat::InstanceLock::State::Held) << "the lock outlived its holder";

    RunningProgram third(home, noBus);
    ASSERT_TRUE(third.ready()) << "the next start did not run";
    const auto fourth = third.startAgain({});
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->exitCode, 0);
    EXPECT_EQ(third.end(), 0);
    const auto writers = mainThreadWriters(test::readLogFolder(logFolder(home)));
    EXPECT_EQ(writers,
              (std::set<std::string>{std::to_string(first.process().pid()), std::to_string(third.process().pid())}));
    expectOnlyTheLogsOfOneWriter(home);
    // The socket goes with the program that ends in order.
    for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
        EXPECT_NE(entry.path().extension(), ".socket") << entry.path();
    }
}

TEST(SingleInstance, ARuntimeFolderOfEveryUserIsPassedOverAndWhoTookTheNamesThereGetsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to start";
    const test::TempDir home;
    const test::TempDir shared;
    std::filesystem::permissions(shared.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    std::filesystem::path lockName, socketName;
    {
        const test::TempDir own;
        const test::ScopedEnv homeVariable("PLIMO_HOME", home.path().string());
        const test::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", own.path().string());
        lockName = plat::SingleInstance::lockFile().filename();
        socketName = plat::SingleInstance::socketFile().filename();
    }
    // Another user holds the lock and serves the socket under the names the
    // home's program would take there, as if that program ran.
    test::ForeignListener other(shared / socketName, shared / lockName);
    ASSERT_TRUE(other.listening()) << other.output();
    const auto song = home / "song.mp3";
    std::filesystem::copy_file(test::generatedMedia("tagged.mp3"), song);
    RunningProgram first(home, withoutBus(shared, {"PLIMO_HEADLESS=1"}));
    ASSERT_TRUE(first.ready()) << "the start handed itself over instead of running";
    EXPECT_TRUE(std::filesystem::exists(home / "plimo.lock"));

    EXPECT_TRUE(first.handsOver(song));
    EXPECT_EQ(first.end(), 0);
    EXPECT_EQ(other.output(), "listening\n");
}

TEST(SingleInstance, PeersThatLieOrStallOnTheSocketAreRefusedAndTheNextStartIsServed) {
    const test::TempDir home;
    const test::TempDir runtime;
    const test::ScopedEnv homeVariable("PLIMO_HOME", home.path().string());
    const test::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path().string());
    const auto song = home / "song.mp3";
    std::filesystem::copy_file(test::generatedMedia("tagged.mp3"), song);
    RunningProgram first(home, withoutBus(runtime, {"PLIMO_HEADLESS=1"}));
    ASSERT_TRUE(first.ready());
    const auto socketFile = plat::SingleInstance::socketFile();

    const auto stalled = connectTo(socketFile);
    ASSERT_TRUE(stalled.valid());
    const std::string good = plat::handOverMessages({plat::commandLineURI(song.string(), "/")})->front();
    for (const auto& lie : {"GET / HTTP/1.1\r\n\r\n"s, good.substr(0, 8) + "\x7f\xff\xff\xff"s, good + "x"s}) {
        const auto peer = connectTo(socketFile);
        ASSERT_TRUE(peer.valid());
        ASSERT_EQ(::send(peer.get(), lie.data(), lie.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lie.size()));
        EXPECT_EQ(answerTo(peer.get()), '\x01') << lie;
    }
    // One that ends before its message does.
    const auto truncated = connectTo(socketFile);
    ASSERT_TRUE(truncated.valid());
    ASSERT_EQ(::send(truncated.get(), good.data(), good.size() - 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(good.size() - 1));
    ::shutdown(truncated.get(), SHUT_WR);
    EXPECT_EQ(answerTo(truncated.get()), '\x01');

    EXPECT_TRUE(first.handsOver(song));
    EXPECT_EQ(occurrences(bufferText(home), kHandedOneSong), 1u);
    // The stalled peer is let go in time, and the program runs on.
    EXPECT_EQ(answerTo(stalled.get()), '\x01');
    EXPECT_EQ(first.end(), 0);
}

TEST(SingleInstance, ASecondStartWaitingForASlowFirstEndsOnASignalAndLeavesTheFirstAlone) {
    const test::TempDir home;
    const test::TempDir runtime;
    const test::ScopedEnv homeVariable("PLIMO_HOME", home.path().string());
    const test::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path().string());
    // A first start held slow: it has its lock and will never answer.
    const auto lockFile = plat::SingleInstance::lockFile();
    const plat::InstanceLock first(lockFile);
    ASSERT_EQ(first.state(), plat::InstanceLock::State::Held) << first.why();
    // A song that plays: a file that cannot is left out before the wait.
    const auto song = home / "song.mp3";
    std::filesystem::copy_file(test::generatedMedia("tagged.mp3"), song);

    const std::vector<std::string> onTheBus{"XDG_RUNTIME_DIR=" + runtime.path().string()};
    for (const auto& [signal, environment] :
         {std::pair{SIGINT, onTheBus}, std::pair{SIGTERM, onTheBus}, std::pair{SIGINT, withoutBus(runtime)},
          std::pair{SIGTERM, withoutBus(runtime)}}) {
        auto secondEnvironment = environment;
        secondEnvironment.push_back("PLIMO_HOME=" + home.path().string());
        // Standard error joins standard output, where the test reads.
        test::ChildProcess second({"sh", "-c", "exec \"$0\" \"$1\" 2>&1", PLIMO_PROGRAM, song.string()},
                                  secondEnvironment);
        // The application has started, with the thread that takes its
        // signals: a signal now is the program's, not the shell's.
        const std::filesystem::path process = "/proc/" + std::to_string(second.pid());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                std::error_code error;
                return std::filesystem::read_symlink(process / "exe", error).filename() == "plimo-main" &&
                       std::distance(std::filesystem::directory_iterator(process / "task", error),
                                     std::filesystem::directory_iterator()) > 1;
            },
            test::scaled(30s)));
        ASSERT_TRUE(second.signal(signal));
        const auto ending = second.waitForEnd(test::scaled(60s));
        ASSERT_TRUE(ending);
        EXPECT_EQ(ending->exitCode, 128 + signal) << strsignal(signal) << " " << environment.front();
        second.readUntil("\n", 1s);
        EXPECT_NE(second.output().find("plimo: " + std::string(strsignal(signal)) +
                                       " while waiting for the running plimo to answer"),
                  std::string::npos)
            << second.output();
    }
    // The first still holds its lock, and nothing else was left beside it.
    EXPECT_EQ(plat::InstanceLock(lockFile).state(), plat::InstanceLock::State::Busy);
    EXPECT_EQ(test::runProcess({"ls", runtime.path().string()}).output, lockFile.filename().string() + "\n");
}
