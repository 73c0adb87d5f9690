/*
 * Checks the program mostly from outside: the tests start it as a child process, usually with
 * PLIMO_HOME in a fresh directory, and judge it by its exit status, its output, its log and the
 * files it leaves. A test that sends a signal itself first waits for something that proves the
 * start has got far enough, such as a file, a log line or a printed message. It then waits for the
 * end before it reads the day files and property lists. The home is what one start passes on to
 * the next, so a test about several starts keeps one home throughout.
 */
#include "shell/ApplicationMain.h"

#include "foundation/LogFolder.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/log/LogBuffer.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ExtendedAttribute.h"
#include "platform/files/PropertyListFile.h"

#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/Sanitizers.h"
#include "support/ScopedTmpfs.h"
#include "support/TempDir.h"
#include "support/UnreadableSamples.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

// Linux leaves the "user." namespace to ordinary processes, and a name without a namespace is
// refused. The rest comes from the bundle information, so the tests follow a changed identifier.
const std::string kAttribute = "user." + std::string(AppBundleInfo::main().identifier);

// Whether the log buffer holds a line with the text from the main thread of
// the process, which the line marks with its id.
bool bufferHolds(const std::filesystem::path& buffer, pid_t pid, const std::string& text) {
    // A buffer that cannot be read counts as "not yet", so a caller that polls through waitUntil
    // simply tries again.
    const auto snapshot = applog::LogBuffer::readSnapshot(buffer);
    if (!snapshot) return false;
    // For process 1234 this is "[0, 1234*]". Runs that share a home share the buffer, and the id
    // keeps an earlier run's lines from counting for this one.
    const std::string mainThread = "[0, " + std::to_string(pid) + "*]";
    for (const auto& entry : applog::LogBuffer::parse(snapshot->entries)) {
        // Both parts must stand in the same entry; the id in one and the text in another prove
        // nothing.
        if (entry.text.find(mainThread) != std::string_view::npos && entry.text.find(text) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

TEST(ApplicationMain, MarksTheLogFolderWithOneByteNamedAfterTheBundle) {
    test::TempDir dir;
    const auto error = markLogFolder(dir.path());
    // Some file systems have no user attributes. Only that error skips the test; another one fails
    // at the next check.
    if (error && error->code() == ENOTSUP) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_FALSE(error) << error->localizedDescription().value_or("");
    const auto read = plat::getExtendedAttribute(dir.path(), kAttribute);
    // The whole value is compared, so a longer value that merely begins with this byte fails too.
    EXPECT_EQ(read.value, std::string(1, '\x01'));
}

TEST(ApplicationMain, MarkingAMissingFolderIsAnError) {
    test::TempDir dir;
    // Nothing creates this folder, so the system's own error code has to come back in the returned
    // error.
    const auto error = markLogFolder(dir / "missing");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOENT);
}

TEST(ApplicationMain, VersionAndHelpArePrintedAndUnknownArgumentsRefused) {
    const auto version = test::runProcess({PLIMO_PROGRAM, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "plimo " + std::string(AppBundleInfo::main().shortVersionString) + "\n");
    const auto help = test::runProcess({PLIMO_PROGRAM, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // A backward search that starts at position 0 can match only there, so this asks whether the
    // output begins with the usage line.
    EXPECT_EQ(help.output.rfind("usage: plimo ", 0), 0u) << help.output;
    EXPECT_EQ(test::runProcess({PLIMO_PROGRAM, "--play"}).exitCode, 2);
}

TEST(ApplicationMain, ProgramRunsItsStartAndEndsInOrderOnSigterm) {
    test::TempDir home;
    test::ChildProcess plimo({PLIMO_PROGRAM}, {"PLIMO_HOME=" + home.path().string()});
    ASSERT_TRUE(plimo.started());
    const auto logFolder = home / "Application Support" / "Log";
    const auto settings = home / "Application Support" / "Config" / "config.plist";
    // The signals are caught from before the log opens: once its buffer
    // exists, SIGTERM ends the program in order whenever it comes.
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(logFolder / "plimo.mmap2"); }));
    ASSERT_TRUE(plimo.signal(SIGTERM));
    const auto ending = plimo.waitForEnd();
    ASSERT_TRUE(ending);
    // A process killed by SIGTERM has no exit status, so 0 shows that the program caught the
    // signal and ended by itself.
    EXPECT_EQ(ending->exitCode, 0);

    EXPECT_TRUE(std::filesystem::exists(settings));
    // Read only after the end: while the program runs, its latest lines may still be in the buffer
    // and not in a day file.
    const auto text = test::readLogFolder(logFolder);
    EXPECT_NE(text.find("[StartupCrashMark][AppDelegate.cpp, init, "), std::string::npos);
    const auto runLog = plat::plist::readFile(home / "Application Support" / "Others" / "exitlog.plist");
    ASSERT_TRUE(runLog);
    // An end in order leaves both entries: no crash, and a time of ending stored as a real number.
    EXPECT_EQ((*runLog)["crash"], plat::Value(false)) << *runLog;
    EXPECT_TRUE((*runLog)["endTime"].isReal()) << *runLog;
    const auto attribute = plat::getExtendedAttribute(logFolder, kAttribute);
    // Only a file system without user attributes is excused. If the mark is missing for another
    // reason, the value is compared and the test fails.
    if (!attribute.error || attribute.error->code() != ENOTSUP) {
        EXPECT_EQ(attribute.value, std::string(1, '\x01'));
    }
}

TEST(ApplicationMain, OnANearlyFullDiskEveryStartRunsWithoutTheLogAndSaysSoOnce) {
    // The disk is made once, outside the loop, so that the second and third starts meet what the
    // first one left.
    const test::ScopedTmpfs disk("size=1m", false);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // Leaves 24 * 1024 = 24576 bytes free of the one megabyte, too little for the log to open.
    ASSERT_TRUE(disk.fillLeaving(24 * 1024));
    // Stops before the folder's path, so the same text serves for finding the message and for
    // counting it.
    const std::string cannotLog = "plimo: the log cannot be opened in ";
    // The first start leaves its files on the disk; the later ones find them.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // Standard error to the output the test reads; the shell keeps the
        // last of two entries of one name, so the home is set in it.
        test::ChildProcess plimo(
            {"/bin/sh", "-c", "export PLIMO_HOME=\"$1\"; exec \"$0\" 2>&1", PLIMO_PROGRAM, disk.path().string()});
        ASSERT_TRUE(plimo.started());
        // With no log to look into, the message itself is the sign that the start has got past
        // opening it.
        ASSERT_TRUE(plimo.readUntil(cannotLog, test::scaled(std::chrono::seconds(30)))) << plimo.output();
        // The shell's exec put the program in the shell's own process, so the signal goes straight
        // to the program.
        ASSERT_TRUE(plimo.signal(SIGTERM));
        const auto ending = plimo.waitForEnd();
        ASSERT_TRUE(ending);
        // Checked apart from the exit status, so that a failure tells a killed program from one
        // that ended with an error.
        EXPECT_EQ(ending->signal, std::nullopt) << plimo.output();
        EXPECT_EQ(ending->exitCode, 0) << plimo.output();
        // To the end of its output: the text is never there.
        plimo.readUntil("\n\n\n", test::scaled(std::chrono::seconds(30)));
        std::size_t said = 0;
        // Each search resumes one character after the last match, which counts every place where
        // the message begins.
        for (auto at = plimo.output().find(cannotLog); at != std::string::npos;
             at = plimo.output().find(cannotLog, at + 1)) {
            ++said;
        }
        // The child is new in each pass, so this is one message for each start, not one for the
        // three together.
        EXPECT_EQ(said, 1u) << plimo.output();
    }
}

TEST(ApplicationMain, AStartRemovesStaleTemporariesAndKeepsADamagedSettingsFileAside) {
    test::TempDir home;
    const auto config = home / "Application Support" / "Config";
    // Named like the settings file with ".saving-" and a suffix added, the form a save that never
    // finished leaves behind.
    const auto stale = config / "config.plist.saving-Ab12Z9";
    // The inner dict is closed by "</dcit>", so the tags do not match and the text cannot be
    // parsed.
    const std::string damaged = "<plist version=\"1.0\"><dict><key>Base</key><dict></dcit></dict></plist>\n";
    // Both files must be there before the program starts, because it deals with them during its
    // start.
    ASSERT_TRUE(plat::writeFileAtomically(stale, "half a save"));
    ASSERT_TRUE(plat::writeFileAtomically(config / "config.plist", damaged));
    test::ChildProcess plimo({PLIMO_PROGRAM}, {"PLIMO_HOME=" + home.path().string()});
    ASSERT_TRUE(plimo.started());
    // An EXPECT, so that a copy that never appears still lets the test go on to end the program
    // and show its log.
    EXPECT_TRUE(test::waitUntil([&] { return !test::keptUnreadableCopy(config / "config.plist").empty(); },
                                test::scaled(std::chrono::seconds(30))));
    ASSERT_TRUE(plimo.signal(SIGTERM));
    const auto ending = plimo.waitForEnd();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, 0);

    EXPECT_FALSE(std::filesystem::exists(stale));
    // The copy must equal the damaged text byte for byte, so that nothing the user had in the file
    // is lost.
    EXPECT_EQ(test::keptUnreadableCopy(config / "config.plist"), damaged);
    const auto saved = plat::plist::readFile(config / "config.plist");
    ASSERT_TRUE(saved);
    // The settings file is readable again and holds a Guid the damaged text never had, so the
    // program wrote it anew.
    EXPECT_TRUE((*saved)["Base"]["Guid"].isString()) << *saved;
    const auto log = test::readLogFolder(home / "Application Support" / "Log");
    EXPECT_NE(log.find("removed " + stale.string() + ", left half written by an earlier run"), std::string::npos)
        << log;
    EXPECT_NE(log.find((config / "config.plist").string() + " is unreadable (not a property list)"), std::string::npos)
        << log;
}

TEST(ApplicationMain, SignalWhileTheProgramStartsEndsItInOrder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        test::TempDir home;
        // A library initialiser of the program raises it, before main runs.
        test::ChildProcess plimo({PLIMO_PROGRAM},
                                 {"PLIMO_HOME=" + home.path().string(), "LD_PRELOAD=" EARLY_SIGNAL,
                                  "EARLY_SIGNAL=" + std::to_string(signal), "ASAN_OPTIONS=verify_asan_link_order=0"});
        // The test sends nothing here: the preloaded library signals the process from within, so
        // waiting for the end is enough.
        const auto ending = plimo.waitForEnd();
        ASSERT_TRUE(ending) << signal;
        // Left to its default action, either signal would kill the process and be reported here.
        EXPECT_EQ(ending->signal, std::nullopt) << signal;
        EXPECT_EQ(ending->exitCode, 0) << signal;
        // The early signal does not cut the start short before the settings are written.
        EXPECT_TRUE(std::filesystem::exists(home / "Application Support" / "Config" / "config.plist")) << signal;
    }
}

TEST(ApplicationMain, RestartStartsANewInstanceOfTheProgram) {
    test::TempDir home;
    const auto marker = home / "marker";
    test::ChildProcess probe({RELAUNCH_PROBE},
                             {"PLIMO_HOME=" + home.path().string(), "PLIMO_RELAUNCH_MARKER=" + marker.string()});
    ASSERT_TRUE(probe.started());
    // The new instance is a process of its own, so the probe's end says nothing about it; the
    // marker is waited for separately.
    const auto ending = probe.waitForEnd();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, 0);
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(marker); }));
    const auto firstPid = plat::readWholeFile(home / "marker.first").value_or("");
    const auto text = plat::readWholeFile(marker).value_or("");
    EXPECT_EQ(text.rfind("relaunched ", 0), 0u);
    // If marker.first holds "412", the text "relaunched 412" would mean that the first process
    // wrote the marker itself.
    EXPECT_NE(text, "relaunched " + firstPid);
}

TEST(ApplicationMain, CrashIsMarkedAndLoggedAndTheNextStartTakesItForTheExitReport) {
#if defined(PLIMO_TEST_THREAD_SANITIZER)
    // SIGSEGV and SIGBUS sent with kill() reach the program's handler at once
    // under this sanitizer, even inside its runtime, whose lock the handler's
    // first atomic operation then waits for: the program hangs now and then
    // instead of ending. The AddressSanitizer build runs this test.
    GTEST_SKIP() << "a fatal signal inside the thread sanitizer's runtime can hang the program";
#endif
    test::TempDir home;
    const std::vector<std::string> environment = {"PLIMO_HOME=" + home.path().string()};
    const auto marker = home / "Application Support" / "Others" / "crash.marker";
    const auto logFolder = home / "Application Support" / "Log";
    const std::pair<int, std::string> crashes[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}};
    const auto buffer = logFolder / "plimo.mmap2";
    // Logged once the previous run's crashes went into its exit report.
    const std::string reported = "Info:started in ";
    // The passes build on each other: the second start finds the mark of the SIGSEGV, and the
    // start after the loop finds that of the SIGBUS.
    for (const auto& [signal, reason] : crashes) {
        test::ChildProcess plimo({PLIMO_PROGRAM}, environment);
        ASSERT_TRUE(plimo.started());
        // The id matters from the second pass on, when the buffer may still hold the same line
        // from the crashed run.
        ASSERT_TRUE(test::waitUntil([&] { return bufferHolds(buffer, plimo.pid(), reported); })) << reason;
        ASSERT_TRUE(plimo.signal(signal));
        const auto ending = plimo.waitForEnd();
        ASSERT_TRUE(ending) << reason;
        // The program must still die of the signal after marking it, so that its parent sees a
        // crash and not an ordinary exit.
        EXPECT_EQ(ending->signal, signal);
        const std::string marked = plat::readWholeFile(marker).value_or("");
        // For the first pass the marker has to end with a tab, "SIGSEGV" and a newline.
        EXPECT_TRUE(marked.ends_with("\t" + reason + "\n")) << marked;
        // In the second pass a count of 2 would mean that the start had not taken the earlier mark
        // out of the file.
        EXPECT_EQ(std::ranges::count(marked, '\n'), 1) << marked;
    }

    test::ChildProcess plimo({PLIMO_PROGRAM}, environment);
    ASSERT_TRUE(test::waitUntil([&] { return bufferHolds(buffer, plimo.pid(), reported); }));
    ASSERT_TRUE(plimo.signal(SIGTERM));
    const auto ending = plimo.waitForEnd();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, 0);
    // The marker is emptied, not deleted: a file that is gone would read as "missing" and fail.
    EXPECT_EQ(plat::readWholeFile(marker).value_or("missing"), "");
    const auto text = test::readLogFolder(logFolder);
    EXPECT_NE(text.find("][UncaughtExceptionHandlerLog]["), std::string::npos) << text;
    // Both crashes must be in the log, although each was reported by a different start.
    for (const auto& [signal, reason] : crashes) {
        EXPECT_NE(text.find("][Error:A log has been caunght.:" + reason + "\n"), std::string::npos) << reason << "\n"
                                                                                                    << text;
    }
}

TEST(ApplicationMain, LogcatReadsTheBufferOfTheRunningProgram) {
    test::TempDir home;
    test::ChildProcess plimo({PLIMO_PROGRAM}, {"PLIMO_HOME=" + home.path().string()});
    const auto buffer = home / "Application Support" / "Log" / "plimo.mmap2";
    const std::string initRecord = "[StartupCrashMark][AppDelegate.cpp, init, ";
    test::ProcessResult logcat;
    EXPECT_TRUE(test::waitUntil([&] {
        // The result is kept outside the lambda, so the checks below see the last of the repeated
        // runs.
        logcat = test::runProcess({PLIMO_LOGCAT, buffer.string()});
        return logcat.output.find(initRecord) != std::string::npos;
    })) << logcat.output;
    EXPECT_EQ(logcat.exitCode, 0);
    // Read while the program still runs.
    EXPECT_EQ(plimo.waitForEnd(std::chrono::milliseconds(0)), std::nullopt);
}
