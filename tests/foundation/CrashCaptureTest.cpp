/*
 * Checks that a fatal signal or an uncaught exception leaves a log record and a marker for the
 * next start, and that the process still dies of the signal. The crash tests arm the capture in a
 * child process and crash it there; the parent then reads the log and the marker from the same
 * folder. The remaining tests check signal names and the marker's file format without crashing.
 */
#include "foundation/CrashMarker.h"
#include "foundation/CrashReason.h"
#include "foundation/LogHelper.h"
#include "foundation/UncaughtExceptionCatcher.h"
#include "foundation/log/LogAppender.h"
#include "platform/files/AtomicFile.h"

#include "LogFolder.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#if defined(PLIMO_TEST_ADDRESS_SANITIZER)
// The sanitizer runtime's allocation hooks; GCC ships no header for them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// Called only inside the death-test children, so the handlers are not installed in the test
// process. The log and the marker are opened before the catcher is created, so that both are ready
// when a crash reaches it.
void startCrashCapture(const std::filesystem::path& folder) {
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Info);
    appender.open(folder, "plimo");
    CrashMarker::shared().open(folder / "crash.marker");
    UncaughtExceptionCatcher::shared();
}

// The crashed thread may hold the allocator's lock when the handler runs, so
// an allocation there can wait forever. The exit is a plain system call: a
// call to a [[noreturn]] function would allocate here itself.
[[maybe_unused]] void exitIfOnTheSignalStack(const volatile void*, std::size_t) {
    stack_t current{};
    // SS_ONSTACK is set only while the caller runs on the alternate stack, which tells the
    // handler's allocations from ordinary ones. Exit code 3 then fails the test's KilledBySignal
    // expectation.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK)) ::syscall(SYS_exit_group, 3);
}

[[maybe_unused]] void ignoreFree(const volatile void*) {}

// Recurses until the stack runs out. The volatile frame and the addition after the call keep the
// compiler from turning the recursion into a loop. With at least 4096 bytes a call, an 8 MiB stack
// lasts about 2000 calls.
int overflowStack(volatile int* depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(*depth);
    *depth = *depth + 1;
    // Gives the recursion a formal end; depth counts up from 0, so the stack runs out long before
    // this is true.
    if (*depth < 0) return 0;
    return overflowStack(depth) + frame[0];
}

class CrashCapture : public testing::Test {
protected:
    /// The log the crashed child left, as the next start finds it.
    std::string logAfterCrash() {
        applog::LogAppender nextStart;
        EXPECT_TRUE(nextStart.open(dir.path(), "plimo"));
        nextStart.close();
        return test::readLogFolder(dir.path());
    }

    void expectCrashRecord(const std::string& reason) {
        const std::string log = logAfterCrash();
        EXPECT_NE(log.find("[E]["), std::string::npos) << log;
        EXPECT_NE(log.find("][UncaughtExceptionHandlerLog]["), std::string::npos) << log;
        // The spelling "caunght" is part of the logged text and has to match it letter for letter.
        // The newline makes sure the reason ends there.
        EXPECT_NE(log.find("][Error:A log has been caunght.:" + reason + "\n"), std::string::npos) << log;
        // take empties the marker, so the count is 1 for each crash even when several cases share
        // one folder. The log keeps its earlier records, which is why the reason is part of the
        // text searched for.
        const auto crashes = CrashMarker::take(dir / "crash.marker");
        EXPECT_EQ(crashes.count, 1u);
        EXPECT_EQ(crashes.lastReason, reason);
    }

    test::TempDir dir;
};

}  // namespace

TEST(CrashReason, SignalNamesOfThisSystem) {
    // The expected names come from the C library's own table, not from ours.
    for (const int signalNumber : {SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGKILL, SIGBUS, SIGSEGV, SIGPIPE, SIGTERM}) {
        // sigabbrev_np gives the name without its prefix, such as "SEGV", so "SIG" is put in
        // front.
        EXPECT_EQ(crashReasonForSignal(signalNumber), "SIG" + std::string(sigabbrev_np(signalNumber))) << signalNumber;
    }
    for (const int signalNumber : {0, -1, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGSTKFLT, SIGRTMIN, 65}) {
        // A signal without a name here gives an empty string and not a null pointer, which
        // EXPECT_STREQ would tell apart.
        EXPECT_STREQ(crashReasonForSignal(signalNumber), "") << signalNumber;
    }
}

TEST_F(CrashCapture, FatalSignalIsRecordedAndStillKillsTheProcess) {
    const std::pair<int, const char*> cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}};
    for (const auto& [signalNumber, reason] : cases) {
        // KilledBySignal accepts only death by that very signal, so the handler has to pass it on
        // after recording; an exit of its own would fail here.
        EXPECT_EXIT(
            {
                startCrashCapture(dir.path());
                std::raise(signalNumber);
            },
            testing::KilledBySignal(signalNumber), "");
        expectCrashRecord(reason);
    }
}

TEST_F(CrashCapture, TheSignalHandlerAllocatesNothing) {
#if defined(PLIMO_TEST_ADDRESS_SANITIZER)
    // The hooks ignore allocations made off the alternate stack, so ordinary code in the child may
    // still allocate before the signal.
    EXPECT_EXIT(
        {
            startCrashCapture(dir.path());
            ASSERT_EQ(__sanitizer_install_malloc_and_free_hooks(exitIfOnTheSignalStack, ignoreFree), 1);
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    expectCrashRecord("SIGSEGV");
#else
    GTEST_SKIP() << "allocations are watched only under AddressSanitizer";
#endif
}

TEST_F(CrashCapture, StackOverflowIsCaughtOnTheAlternateStack) {
    // The thread's own stack has no room left for a handler, so without an alternate stack the
    // process would die with no record.
    EXPECT_EXIT(
        {
            startCrashCapture(dir.path());
            volatile int depth = 0;
            overflowStack(&depth);
        },
        testing::KilledBySignal(SIGSEGV), "");
    expectCrashRecord("SIGSEGV");
}

TEST_F(CrashCapture, UncaughtExceptionOnAThreadIsRecordedThenAborts) {
    // An exception that leaves a thread's function ends in std::terminate and never reaches join.
    // The recorded reason is the exception's what() text.
    EXPECT_EXIT(
        {
            startCrashCapture(dir.path());
            std::thread([] { throw std::runtime_error("disk on fire"); }).join();
        },
        testing::KilledBySignal(SIGABRT), "");
    expectCrashRecord("disk on fire");
}

TEST_F(CrashCapture, SigpipeIsIgnored) {
    // The child can exit with 0 only if raise returns, that is, if the signal did not kill it.
    EXPECT_EXIT(
        {
            startCrashCapture(dir.path());
            std::raise(SIGPIPE);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(logAfterCrash().find("caunght"), std::string::npos);
    EXPECT_EQ(CrashMarker::take(dir / "crash.marker").count, 0u);
}

TEST_F(CrashCapture, ErrorLevelFilteredOutStillMarksTheCrash) {
    EXPECT_EXIT(
        {
            startCrashCapture(dir.path());
            applog::LogAppender::shared().setLevel(LogLevel::Fatal);
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    // The level Fatal keeps the error record out of the log, but the marker does not depend on the
    // level and still counts the crash.
    EXPECT_EQ(logAfterCrash().find("caunght"), std::string::npos);
    EXPECT_EQ(CrashMarker::take(dir / "crash.marker").count, 1u);
}

TEST(CrashMarker, TakeCountsCrashesAndEmptiesTheFile) {
    test::TempDir dir;
    CrashMarker marker;
    ASSERT_TRUE(marker.open(dir / "crash.marker"));
    const auto millisecondsNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = millisecondsNow();
    marker.record("SIGSEGV");
    // Tabs and newlines separate fields and records in the marker file, so inside a reason they
    // become spaces; otherwise this one crash would be read as two lines.
    marker.record("two\nlines\tand a tab");
    const std::int64_t after = millisecondsNow();
    const auto crashes = CrashMarker::take(dir / "crash.marker");
    EXPECT_EQ(crashes.count, 2u);
    EXPECT_EQ(crashes.lastReason, "two lines and a tab");
    EXPECT_GE(crashes.lastTime, before);
    EXPECT_LE(crashes.lastTime, after);
    EXPECT_EQ(CrashMarker::take(dir / "crash.marker").count, 0u);
    EXPECT_EQ(CrashMarker::take(dir / "missing").count, 0u);
}

TEST(CrashMarker, LinesWithoutATimeAndCutOffLinesAreReadAsTheyCan) {
    test::TempDir dir;
    const auto file = dir / "crash.marker";
    // A record is time, tab, reason and newline. A line without a tab is all reason, with time 0.
    // "12x" is not a number, so that crash counts with time 0 and does not take over the time of
    // the line before. A last line without its newline is dropped: "SIGA" leaves a count of 1 and
    // SIGSEGV as the last reason.
    const struct {
        const char* content;
        std::size_t count;
        const char* lastReason;
        std::int64_t lastTime;
    } cases[] = {
        {"SIGBUS\n", 1, "SIGBUS", 0},
        {"1700000000123\tSIGSEGV\n12x\tSIGABRT\n", 2, "SIGABRT", 0},
        {"1700000000123\tSIGSEGV\n1700000000999\tSIGA", 1, "SIGSEGV", 1700000000123},
        {"", 0, "", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(plat::writeFileAtomically(file, c.content));
        const auto crashes = CrashMarker::take(file);
        EXPECT_EQ(crashes.count, c.count) << c.content;
        EXPECT_EQ(crashes.lastReason, c.lastReason) << c.content;
        EXPECT_EQ(crashes.lastTime, c.lastTime) << c.content;
    }
}
