#pragma once

// A real network object with its local listener, the proxy on it, and the
// clients that read from it: curl, a raw socket, and the streams behind it.
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/mvproxy/MVProxy.h"
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/network/Network.h"

#include "../net/NetworkPeers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace mvtest {

using Bytes = std::vector<std::uint8_t>;
using FileStreamPtr = engine::StreamAutoPtr<engine::NetFileStream>;

Bytes Pattern(std::int64_t length);
Bytes Slice(const Bytes& bytes, std::int64_t from, std::int64_t length);
Bytes ReadFile(const std::filesystem::path& path);

/// What curl saw: the status, the head's fields in order (names lower-cased)
/// and the body; exit is curl's exit code.
struct CurlReply {
    int exit = -1;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    Bytes body;

    std::optional<std::string> Field(const std::string& lowerName) const;
    std::vector<std::string> Names() const;
};

CurlReply Curl(const std::string& url, const std::vector<std::string>& extra = {});

/// A writable cache stream on disk that the test fills; the proxy reads it.
class TestStream {
public:
    TestStream(const std::filesystem::path& path, std::int64_t size);
    void Write(std::int64_t offset, const Bytes& bytes);
    void WriteAll(const Bytes& bytes) { Write(0, bytes); }
    engine::NetFileStream& get() const { return *stream_.get(); }
    /// A holder with a reference of its own, as a factory hands it over.
    engine::StreamAutoPtr<engine::NetStreamObject> Share() const;
    /// References held besides the test's own.
    std::uint32_t OtherRefs() const;
    /// (added, offset, length) as the stream heard of wanted read ranges.
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> ReadRanges() const;

private:
    // Shared with the stream's callback, which the proxy may still call
    // after this object is gone.
    struct Recorded {
        std::mutex mutex;
        std::vector<std::tuple<int, std::int64_t, std::int64_t>> ranges;
    };
    FileStreamPtr stream_;
    std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
};

/// A factory over one stream that counts its calls.
struct CountingFactory {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    StreamFactory Over(const TestStream& stream) const;
};

/// Counts the network worker's passes: a local server that takes nothing.
class PumpCounter {
public:
    explicit PumpCounter(communicate::Network& network);
    ~PumpCounter();
    PumpCounter(const PumpCounter&) = delete;
    PumpCounter& operator=(const PumpCounter&) = delete;
    /// Returns once the worker passed over every local server added before
    /// this one at least once after the call.
    void WaitFullPass();

private:
    communicate::Network& network_;
    std::atomic<int> pumps_{0};
    communicate::HttpResponseProcessor* processor_;
};

/// A plain TCP client of the listener, from `from` (any loopback address),
/// with a receive buffer of `receiveBuffer` bytes when it is above 0.
class RawClient {
public:
    explicit RawClient(int port, const char* from = "127.0.0.1", int receiveBuffer = 0);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    void Send(const std::string& text);
    /// Reads until the head and `bodyBytes` body bytes arrived; false at the
    /// deadline or when the connection ended first.
    bool ReadBody(std::size_t bodyBytes);
    /// Reads until the peer ends the connection; false at the deadline.
    bool ReadToEnd();
    /// Reads what has arrived without waiting; false once the peer ended the
    /// connection.
    bool ReadAvailable();
    /// Drops the connection with a reset.
    void Close();
    const std::string& Head() const { return head_; }
    const Bytes& Body() const { return body_; }

private:
    /// false at the deadline; `ended` tells a closed connection.
    bool ReadSome(bool& ended);

    int fd_ = -1;
    std::string head_;
    Bytes body_;
    bool headDone_ = false;
    std::string raw_;
};

class ProxyTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Register(const std::string& key, const std::string& extension, StreamFactory factory);
    std::string Base() const { return "http://" + network_->GetLocalServerAddr(); }
    /// The path of a proxy address.
    std::string PathOf(const std::string& address) const { return address.substr(Base().size()); }
    int Port() const;

    test::TempDir dir_;
    test::FixedApp app_;
    std::unique_ptr<communicate::Network> network_;
    std::unique_ptr<MVProxy> proxy_;
};

/// A proxy over one complete stream of `size` pattern bytes, "v.mp4".
class PatternStreamTest : public ProxyTest {
protected:
    explicit PatternStreamTest(std::int64_t size) : size_(size) {}
    void SetUp() override {
        ProxyTest::SetUp();
        bytes_ = Pattern(size_);
        stream_.emplace(dir_ / "v.mp4", size_);
        stream_->WriteAll(bytes_);
    }
    /// Its proxy address, counting the factory's calls.
    std::string RegisterStream() { return Register("ABC", "mp4", CountingFactory{}.Over(*stream_)); }

    const std::int64_t size_;
    Bytes bytes_;
    std::optional<TestStream> stream_;
};

}  // namespace mvtest
