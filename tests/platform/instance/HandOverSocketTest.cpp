// The instance socket served on the main run loop, with later starts on
// threads of their own and peers that lie, as a separate process would be.
#include "platform/instance/HandOverMessage.h"
#include "platform/instance/HandOverSocket.h"
#include "platform/instance/SocketHandOver.h"
#include "platform/instance/UnixSocketAddress.h"
#include "platform/runloop/RunLoop.h"

#include "support/ForeignListener.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// A later start on a thread of its own, so that the main loop serves it.
class LaterStart {
public:
    LaterStart(std::filesystem::path file, std::vector<std::string> uris, std::chrono::milliseconds timeout = 30s)
        : thread_([this, file = std::move(file), uris = std::move(uris), timeout](std::stop_token stop) {
              result_ = plat::handOverThroughSocket(file, uris, test::scaled(timeout), stop);
              done_ = true;
          }) {}

    bool done() const { return done_; }
    void stop() { thread_.request_stop(); }
    /// Its outcome once done: nothing when the program took it.
    std::optional<std::string> result() {
        thread_.join();
        return result_;
    }

private:
    std::optional<std::string> result_;
    std::atomic<bool> done_{false};
    std::jthread thread_;
};

plat::FileDescriptor connectTo(const std::filesystem::path& file) {
    plat::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = plat::unixSocketAddress(file);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return {};
    return socket;
}

// What the program answers a peer: its status byte, or nothing when it
// closed the connection without one.
std::optional<char> answerTo(int socket) {
    char status;
    std::optional<char> answer;
    bool ended = false;
    EXPECT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            const ssize_t count = ::recv(socket, &status, 1, MSG_DONTWAIT);
            if (count == 1) answer = status;
            ended = count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return ended;
        },
        test::scaled(30s)));
    return answer;
}

struct Served {
    std::vector<std::vector<std::string>> handed;
    std::unique_ptr<plat::HandOverSocket> socket;
};

}  // namespace

TEST(HandOverSocket, LaterStartsHandOverTheirURIsOrComeForwardAndTheSocketIsTheUsersAloneWhileItServes) {
    const test::TempDir folder;
    const auto file = folder / "plimo.socket";
    Served served;
    std::string why;
    served.socket = plat::HandOverSocket::listen(
        file, [&](const std::vector<std::string>& uris) { served.handed.push_back(uris); }, why);
    ASSERT_TRUE(served.socket) << why;
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Enough to need several messages: they arrive whole and in order.
    std::vector<std::string> many;
    for (int i = 0; i < 1500; ++i) many.push_back("file:///music/" + std::string(90, 's') + std::to_string(i));
    const std::vector<std::vector<std::string>> requests{{"file:///a%20b.mp3", "https://example.test/x"}, {}, many};
    for (const auto& uris : requests) {
        LaterStart later(file, uris);
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return later.done(); }, test::scaled(30s)));
        EXPECT_EQ(later.result(), std::nullopt);
    }
    std::vector<std::string> handedMany;
    for (std::size_t i = 2; i < served.handed.size(); ++i) {
        handedMany.insert(handedMany.end(), served.handed[i].begin(), served.handed[i].end());
    }
    ASSERT_GE(served.handed.size(), 3u);
    EXPECT_EQ(served.handed[0], requests[0]);
    EXPECT_EQ(served.handed[1], std::vector<std::string>{});
    EXPECT_EQ(handedMany, many);

    served.socket.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
    // With nobody serving, a later start says so once its wait is over.
    LaterStart alone(file, {}, 200ms);
    const auto result = alone.result();
    ASSERT_TRUE(result);
    EXPECT_NE(result->find("No such file"), std::string::npos) << *result;
}

TEST(HandOverSocket, LyingAndStalledPeersAreRefusedAndTheNextStartIsStillServed) {
    const test::TempDir folder;
    const auto file = folder / "plimo.socket";
    // What a killed run left there is replaced.
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    Served served;
    std::string why;
    served.socket = plat::HandOverSocket::listen(
        file, [&](const std::vector<std::string>& uris) { served.handed.push_back(uris); }, why);
    ASSERT_TRUE(served.socket) << why;

    const std::string good = plat::handOverMessages({"file:///good.mp3"})->front();
    const std::string tooLong = good.substr(0, 8) + "\x00\x01\x00\x00"s;
    const struct {
        const char* name;
        std::string bytes;
        bool endWriting;
    } lies[] = {
        {"too long", tooLong + std::string(20, 'a'), false},
        {"malformed header", "GET / HTTP/1.1\r\n\r\n", false},
        {"truncated", good.substr(0, good.size() - 3), true},
        {"more than it said", good + "file:///more"s, false},
    };
    const auto stalled = connectTo(file);
    ASSERT_TRUE(stalled.valid());
    for (const auto& lie : lies) {
        const auto peer = connectTo(file);
        ASSERT_TRUE(peer.valid()) << lie.name;
        ASSERT_EQ(::send(peer.get(), lie.bytes.data(), lie.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(lie.bytes.size()));
        if (lie.endWriting) ::shutdown(peer.get(), SHUT_WR);
        EXPECT_EQ(answerTo(peer.get()), '\x01') << lie.name;
    }
    EXPECT_TRUE(served.handed.empty());

    // The stalled peer holds nobody up, and is dropped in time.
    LaterStart later(file, {"file:///good.mp3"});
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return later.done(); }, test::scaled(30s)));
    EXPECT_EQ(later.result(), std::nullopt);
    EXPECT_EQ(served.handed, std::vector<std::vector<std::string>>{{"file:///good.mp3"}});
    EXPECT_EQ(answerTo(stalled.get()), '\x01');
}

TEST(HandOverSocket, ALaterStartWaitsForAFirstThatListensLateAndEndsItsWaitOnAStop) {
    const test::TempDir folder;
    const auto file = folder / "plimo.socket";
    Served served;
    LaterStart early(file, {"file:///early.mp3"});
    std::this_thread::sleep_for(100ms);
    std::string why;
    served.socket = plat::HandOverSocket::listen(
        file, [&](const std::vector<std::string>& uris) { served.handed.push_back(uris); }, why);
    ASSERT_TRUE(served.socket) << why;
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return early.done(); }, test::scaled(30s)));
    EXPECT_EQ(early.result(), std::nullopt);
    EXPECT_EQ(served.handed, std::vector<std::vector<std::string>>{{"file:///early.mp3"}});
    served.socket.reset();

    // One that never answers: a listener that accepts nobody, and one that
    // is not there at all. A stop ends the wait for either, and the start
    // says so; one that had given up on its own would say why instead.
    const auto endsOnTheStop = [](LaterStart& waiting) {
        waiting.stop();
        EXPECT_TRUE(test::waitUntil([&] { return waiting.done(); }, test::scaled(10s)));
        EXPECT_EQ(waiting.result(), "stopped while waiting for the running program");
    };
    const auto silent = folder / "silent.socket";
    const plat::FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = plat::unixSocketAddress(silent);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    LaterStart unanswered(silent, {"file:///late.mp3"}, 10min);
    // Its connection in the listener's queue: from here on it waits for the
    // answer.
    pollfd queued{listener.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&queued, 1, static_cast<int>(test::scaled(30s).count())), 1) << "it never connected";
    EXPECT_FALSE(unanswered.done());
    endsOnTheStop(unanswered);
    // Whether the stop comes before its first try or between two, it cuts
    // the wait for a socket to appear.
    LaterStart unserved(file, {"file:///late.mp3"}, 10min);
    endsOnTheStop(unserved);
}

TEST(HandOverSocket, AListenerOfAnotherUserIsHandedNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to start";
    // A runtime folder that every user can write, whose name another user
    // took first.
    const test::TempDir folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const auto file = folder / "plimo.socket";
    test::ForeignListener other(file);
    ASSERT_TRUE(other.listening()) << other.output();

    const auto result = plat::handOverThroughSocket(file, {"file:///music/private.mp3"}, test::scaled(30s), {});
    ASSERT_TRUE(result);
    EXPECT_NE(result->find(file.string() + ": the listener is another user's (uid 65534)"), std::string::npos)
        << *result;
    EXPECT_EQ(other.receivedBytes(), 0u) << other.output();
}
