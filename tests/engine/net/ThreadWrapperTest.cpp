/*
 * Checks which name a started thread sees and in which states Start, Stop and Join succeed. Start
 * needs a function and no running thread, and after Join or Stop the same wrapper can start again.
 */
#include "engine/net/common/ThreadWrapper.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

std::string CurrentThreadName() {
    // A Linux thread name has at most 15 characters and a terminator, so this buffer cannot cut
    // it.
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadWrapperTest, NamesTheThreadCuttingToFifteenCharacters) {
    struct Case {
        std::string given;
        std::string seen;
    };
    // A new Linux thread takes over its creator's name, which the case with an empty name expects
    // to see.
    const std::string inherited = CurrentThreadName();
    for (const Case& c :
         {Case{"TcpListener", "TcpListener"}, Case{"DownloadWorkerThread", "DownloadWorkerT"}, Case{"", inherited}}) {
        common::ThreadWrapper thread(c.given);
        std::string seen;
        ASSERT_TRUE(thread.Start([&] { seen = CurrentThreadName(); }));
        EXPECT_TRUE(thread.Stop());
        // Stop has joined the thread, so its write is complete.
        EXPECT_EQ(seen, c.seen) << "name '" << c.given << "'";
    }
}

TEST(ThreadWrapperTest, StartStopAndRestart) {
    common::ThreadWrapper thread("UDP");
    EXPECT_FALSE(thread.Start(nullptr)) << "an empty function is refused";
    EXPECT_FALSE(thread.Stop()) << "nothing held";

    int runs = 0;
    ASSERT_TRUE(thread.Start([&] { ++runs; }));
    EXPECT_TRUE(thread.Join());
    ASSERT_TRUE(thread.Start([&] { ++runs; })) << "a joined thread may be replaced";
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(runs, 2);
}

TEST(ThreadWrapperTest, StartRefusesWhileAThreadRuns) {
    common::ThreadWrapper thread("Network");
    std::atomic<bool> stop{false};
    ASSERT_TRUE(thread.Start([&] {
        while (!stop) std::this_thread::yield();
    }));
    EXPECT_FALSE(thread.Start([] {}));
    // Set before Stop, which waits for a loop that nothing else ends.
    stop = true;
    EXPECT_TRUE(thread.Stop());
}

}  // namespace
