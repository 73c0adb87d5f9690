// The proxy served by the network's several lanes at once: readers on
// different threads, many readers at once, and the proxy and its network
// going while readers are still connected.
#include "ProxyHarness.h"

#include "support/Wait.h"

#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using mvtest::Bytes;
using mvtest::Curl;
using mvtest::RawClient;
using mvtest::TestStream;

// Large enough that a reader with a 4096-byte receive buffer that stops after one byte still has
// most of its answer to come.
constexpr std::int64_t kSize = 4 * 1024 * 1024;
constexpr std::int64_t kRange = 65536;

/// A local server ahead of the proxy that takes nothing and notes the
/// thread on which each request was offered: the thread of its lane.
class LaneRecorder {
public:
    // The processor gets this object's address as its owner. Lanes may call Accepts as soon as
    // AddLocalServer runs, which is why registration sits in the body, after the mutex and the
    // list are constructed.
    explicit LaneRecorder(communicate::Network& network)
        : network_(network),
          processor_(new communicate::HttpResponseProcessor(this, &LaneRecorder::Accepts, nullptr, nullptr, nullptr)) {
        processor_->AddRef();
        network_.AddLocalServer(processor_);
    }
    // The network must drop the processor before the members go, since its callback writes to
    // them. The recorder therefore has to be destroyed before the network.
    ~LaneRecorder() {
        network_.RemoveLocalServer(processor_);
        processor_->Release();
    }
    LaneRecorder(const LaneRecorder&) = delete;
    LaneRecorder& operator=(const LaneRecorder&) = delete;

    // Returns a copy taken under the lock, because a lane may append while the caller reads.
    std::vector<std::thread::id> Threads() {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    static bool Accepts(void* owner, const std::string&, const std::string&) {
        auto* self = static_cast<LaneRecorder*>(owner);
        const std::lock_guard lock(self->mutex_);
        self->threads_.push_back(std::this_thread::get_id());
        // Declining passes the request on to the next local server, which is how the proxy still
        // gets to answer it.
        return false;
    }

    communicate::Network& network_;
    communicate::HttpResponseProcessor* processor_;
    std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

class MVProxyLanesTest : public mvtest::PatternStreamTest {
protected:
    MVProxyLanesTest() : PatternStreamTest(kSize) {}
    // Must run before Get, which builds its request line from the path set here.
    void Serve() { path_ = PathOf(RegisterStream()); }
    std::string Get(const std::string& extra = "") const {
        return "GET " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
    }
    // HTTP ranges include their last byte, hence the minus one: from 0 with length 65536 gives
    // bytes=0-65535.
    static std::string Range(std::int64_t from, std::int64_t length) {
        return "Range: bytes=" + std::to_string(from) + "-" + std::to_string(from + length - 1) + "\r\n";
    }
    // The line end in the search text keeps a count of 1 from matching 1x. The status request
    // itself passes through the local servers, so a LaneRecorder notes it too.
    bool RequestsHeld(int count) {
        const mvtest::CurlReply status = Curl(Base() + "/status");
        const std::string text(status.body.begin(), status.body.end());
        return text.find("request count " + std::to_string(count) + "\r\n") != std::string::npos;
    }

    std::string path_;
};

TEST_F(MVProxyLanesTest, TwoReadersAtOnceAreServedOnDifferentThreads) {
    // hardware_concurrency may also return 0 when the count is unknown, which skips the test as
    // well.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the network runs one lane";
    // Ahead of the proxy: local servers are asked in the order they came.
    proxy_.reset();
    LaneRecorder recorder(*network_);
    proxy_ = std::make_unique<MVProxy>(*network_);
    Serve();
    // Small windows: each reader holds its connection, and with it a lane,
    // while the other is served.
    RawClient first(Port(), "127.0.0.1", 4096);
    first.Send(Get());
    // Waiting for a body byte proves that the first answer is under way before the second reader
    // connects.
    ASSERT_TRUE(first.ReadBody(1));
    RawClient second(Port(), "127.0.0.1", 4096);
    second.Send(Get());
    ASSERT_TRUE(second.ReadBody(1));
    // Taken before any status request, which would add a third entry to the list.
    const std::vector<std::thread::id> threads = recorder.Threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], threads[1]);

    ASSERT_TRUE(first.ReadBody(kSize));
    ASSERT_TRUE(second.ReadBody(kSize));
    EXPECT_TRUE(first.Body() == bytes_) << "other bytes";
    EXPECT_TRUE(second.Body() == bytes_) << "other bytes";
    ASSERT_TRUE(test::waitUntil([&] { return RequestsHeld(0); }));
}

TEST_F(MVProxyLanesTest, ManyReadersAtOnceEachGetTheirOwnRanges) {
    Serve();
    constexpr int kReaders = 8;
    constexpr int kRangesEach = 12;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < kReaders; ++reader) {
        // The reader number is captured by value because the loop changes it. A failed ASSERT
        // leaves only this lambda, so the other readers carry on and every thread can still be
        // joined.
        readers.emplace_back([this, reader] {
            for (int i = 0; i < kRangesEach; ++i) {
                // Spread over the file, and different for each reader.
                const std::int64_t from = ((reader * kRangesEach + i) * 7919 * kRange / 3) % (kSize - kRange);
                RawClient client(Port());
                client.Send(Get(Range(from, kRange)));
                ASSERT_TRUE(client.ReadBody(kRange)) << "reader " << reader << " range " << i;
                EXPECT_TRUE(client.Head().starts_with("HTTP/1.1 206 ")) << client.Head();
                EXPECT_TRUE(client.Body() == mvtest::Slice(bytes_, from, kRange))
                    << "reader " << reader << " range " << i << ": other bytes";
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    ASSERT_TRUE(test::waitUntil([&] { return RequestsHeld(0); }));
}

TEST_F(MVProxyLanesTest, TheProxyAndItsNetworkGoWhileReadersAreConnected) {
    // Half the file is there: a reader past it waits for bytes that never come.
    TestStream partial(dir_ / "p.mp4", kSize);
    partial.Write(0, mvtest::Slice(bytes_, 0, kSize / 2));
    Serve();
    const std::string waitingPath = PathOf(Register("DEF", "mp4", mvtest::CountingFactory{}.Over(partial)));
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(std::make_unique<RawClient>(Port(), "127.0.0.1", 4096));
        stalled.back()->Send(Get());
        ASSERT_TRUE(stalled.back()->ReadBody(1));
    }
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<RawClient>(Port()));
        // Asks for the last 64 KiB, bytes 4128768 to 4194303, while only the first 2097152 have
        // been written.
        waiting.back()->Send("GET " + waitingPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Range(kSize - kRange, kRange) +
                             "\r\n");
        // Zero body bytes means the head alone is awaited, which shows that the request was
        // accepted and is now waiting for data.
        ASSERT_TRUE(waiting.back()->ReadBody(0)) << "no head for a waiting reader";
    }
    ASSERT_TRUE(test::waitUntil([&] { return RequestsHeld(4); }));

    // The proxy was built on a reference to the network, so it goes first.
    proxy_.reset();
    network_.reset();
    // Only the end of the connection is checked here, as how much of the body had already been
    // sent depends on the socket buffers.
    for (const auto& client : stalled) EXPECT_TRUE(client->ReadToEnd()) << "a connection outlived the network";
    for (const auto& client : waiting) {
        EXPECT_TRUE(client->ReadToEnd()) << "a connection outlived the network";
        EXPECT_TRUE(client->Body().empty());
    }
}

}  // namespace
