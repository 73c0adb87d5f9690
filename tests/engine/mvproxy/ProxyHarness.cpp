/*
 * Runs a real proxy in the test process and observes it from outside, over TCP. ProxyTest starts
 * the network worker and then puts the proxy on it; a test registers a stream factory, gets an
 * address back and reads it with a curl process or a raw socket. Meanwhile the test fills the file
 * stream behind it, whose callback records wanted ranges under a mutex for the test to read.
 * PumpCounter lets a test wait for the worker's passes instead of sleeping. Waits go through the
 * test support's scaling or waitUntil, so a stalled worker fails a test instead of hanging it.
 */
#include "ProxyHarness.h"

#include "support/Process.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mvtest {

namespace {

std::string Lower(std::string text) {
    // The cast to unsigned char is needed: std::tolower is undefined for a negative char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string SecondsText(std::chrono::milliseconds timeout) {
    // Whole seconds, rounded down. A scaled timeout below one second would become "0", which curl
    // takes as no limit.
    return std::to_string(test::scaled(timeout).count() / 1000);
}

}  // namespace

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is 1793
// cut to 8 bits, which is 1. Data served from a wrong offset therefore shows up in a comparison.
Bytes Pattern(std::int64_t length) {
    Bytes bytes(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// The bounds are not checked: from + length must not exceed the size. Slice(bytes, 100, 900) of
// 1000 bytes gives bytes 100 to 999.
Bytes Slice(const Bytes& bytes, std::int64_t from, std::int64_t length) {
    return Bytes(bytes.begin() + from, bytes.begin() + from + length);
}

// A file that cannot be opened gives empty bytes, so a curl run that wrote no body yields an empty
// one.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name is compared as it is, so it must be passed in lower case. Of repeated fields the first
// wins, and an empty value differs from a missing field.
std::optional<std::string> CurlReply::Field(const std::string& lowerName) const {
    for (const auto& [name, value] : fields)
        if (name == lowerName) return value;
    return std::nullopt;
}

std::vector<std::string> CurlReply::Names() const {
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.first);
    return names;
}

CurlReply Curl(const std::string& url, const std::vector<std::string>& extra) {
    // Tests run several curls at once from different threads; the atomic serial keeps their body
    // files apart, and the process id does so for test programs running side by side.
    static std::atomic<int> serial{0};
    const std::filesystem::path body =
        std::filesystem::temp_directory_path() /
        ("mvproxy-curl-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".body");
    // The head goes to standard output and the body to a file, so the captured output can be
    // parsed as header lines alone.
    std::vector<std::string> argv = {"curl", "-s", "-m", SecondsText(std::chrono::seconds(20)),
                                     "-D",   "-",  "-o", body.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    const test::ProcessResult result = test::runProcess(argv);
    CurlReply reply;
    reply.exit = result.exitCode;
    std::istringstream head(result.output);
    std::string line;
    // "HTTP/1.1 206 Partial Content" gives 206. Without any output the status stays 0, and exit
    // tells why curl failed.
    if (std::getline(head, line)) {
        std::istringstream status(line);
        std::string version;
        status >> version >> reply.status;
    }
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        // Also skips the blank line that ends the head.
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.fields.emplace_back(Lower(line.substr(0, colon)), value);
    }
    reply.body = ReadFile(body);
    std::filesystem::remove(body);
    return reply;
}

TestStream::TestStream(const std::filesystem::path& path, std::int64_t size)
    : stream_(FileStreamPtr::Adopt(new engine::NetFileStream(path.string(), size, false))) {
    // The callback owns a share of the record instead of pointing at this object. The lock is
    // needed because ranges can be added while the test copies them in ReadRanges.
    stream_->SetReadRangeCallback([recorded = recorded_](std::int32_t add, std::int64_t offset, std::int64_t length) {
        const std::lock_guard lock(recorded->mutex);
        recorded->ranges.emplace_back(add, offset, length);
    });
}

void TestStream::Write(std::int64_t offset, const Bytes& bytes) {
    std::int32_t error = 0;
    // A fatal assertion only leaves this function: the test is marked failed, but its caller goes
    // on.
    ASSERT_EQ(stream_->Write(error, offset, bytes.data(), static_cast<std::int32_t>(bytes.size())),
              static_cast<std::int32_t>(bytes.size()));
    ASSERT_EQ(error, 0);
}

engine::StreamAutoPtr<engine::NetStreamObject> TestStream::Share() const {
    return engine::StreamAutoPtr<engine::NetStreamObject>(stream_.get());
}

std::uint32_t TestStream::OtherRefs() const {
    // AddRef returns the new count, from which the probe and the test's own reference are taken.
    // With a source and a factory holding on, it returns 4 and the result is 2.
    const std::uint32_t withProbe = stream_->AddRef();
    stream_->Release();
    return withProbe - 2;
}

std::vector<std::tuple<int, std::int64_t, std::int64_t>> TestStream::ReadRanges() const {
    const std::lock_guard lock(recorded_->mutex);
    return recorded_->ranges;
}

StreamFactory CountingFactory::Over(const TestStream& stream) const {
    return [calls = calls, shared = stream.Share()] {
        ++*calls;
        return std::pair{shared, true};
    };
}

PumpCounter::PumpCounter(communicate::Network& network)
    : network_(network),
      processor_(new communicate::HttpResponseProcessor(
          this, [](void*, const std::string&, const std::string&) { return false; }, nullptr,
          [](void* owner) { ++static_cast<PumpCounter*>(owner)->pumps_; }, nullptr)) {
    // The counter's own reference, given back in the destructor. Registration comes last, when
    // pumps_ is ready to be counted up.
    processor_->AddRef();
    network_.AddLocalServer(processor_);
}

PumpCounter::~PumpCounter() {
    // The processor holds a bare pointer to this object, so it has to leave the network before
    // pumps_ goes away.
    network_.RemoveLocalServer(processor_);
    processor_->Release();
}

void PumpCounter::WaitFullPass() {
    // The second count after now ends a pass that began after now.
    const int now = pumps_.load();
    // If now is 7, count 8 may end a pass that was already under way; count 9 ends one that began
    // after the call.
    ASSERT_TRUE(test::waitUntil([&] { return pumps_.load() >= now + 2; })) << "the network worker stalled";
}

RawClient::RawClient(int port, const char* from, int receiveBuffer) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Set before the connect: a small window stays small.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, from, &local.sin_addr), 1) << from;
    // The port is left at 0, so the system picks a free one and just the source address is fixed.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
    if (fd_ < 0) return;
    // A reset, as from a player that was killed: a plain close is a
    // half-close to which the server may still write.
    const linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd_);
    fd_ = -1;
}

void RawClient::Send(const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion; SIGPIPE would
    // kill the test program.
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

bool RawClient::ReadSome(bool& ended) {
    pollfd waiting{fd_, POLLIN, 0};
    // The deadline covers one read, not a whole body, so a slow but steady sender can take longer
    // in total.
    if (::poll(&waiting, 1, static_cast<int>(test::scaled(std::chrono::seconds(10)).count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // An orderly close and a reset both count as the end. The result is still true, since false is
    // kept for the deadline.
    if (n <= 0) {
        ended = true;
        return true;
    }
    if (headDone_) {
        body_.insert(body_.end(), buffer, buffer + n);
        return true;
    }
    raw_.append(buffer, static_cast<std::size_t>(n));
    // Searched in everything received so far, because the blank line may be split between two
    // reads. Its four bytes stay in head_, so the last field also ends in "\r\n"; what follows
    // them is body.
    const std::size_t end = raw_.find("\r\n\r\n");
    if (end != std::string::npos) {
        headDone_ = true;
        head_ = raw_.substr(0, end + 4);
        body_.insert(body_.end(), raw_.begin() + static_cast<std::ptrdiff_t>(end + 4), raw_.end());
    }
    return true;
}

bool RawClient::ReadBody(std::size_t bodyBytes) {
    bool ended = false;
    // Checked before reading, so bytes that came along with an earlier read count and a satisfied
    // call returns without touching the socket.
    while (!(headDone_ && body_.size() >= bodyBytes)) {
        if (!ReadSome(ended) || ended) return false;
    }
    return true;
}

bool RawClient::ReadAvailable() {
    for (pollfd waiting{fd_, POLLIN, 0}; ::poll(&waiting, 1, 0) > 0; waiting.revents = 0) {
        bool ended = false;
        ReadSome(ended);
        if (ended) return false;
    }
    return true;
}

bool RawClient::ReadToEnd() {
    bool ended = false;
    while (!ended)
        if (!ReadSome(ended)) return false;
    return true;
}

void ProxyTest::SetUp() {
    network_ = std::make_unique<communicate::Network>(&app_);
    network_->SetUserAgent("A");
    network_->SetConfig({0, "", ""});
    network_->SetAddressFamilyMode(2);
    ASSERT_TRUE(network_->Start());
    network_->SetNetTypeName("wifi");
    // Start returns before the worker is known to run, so this waits for it. If a fatal check
    // fails, gtest skips the test body but still calls TearDown, where resetting an empty pointer
    // does nothing.
    ASSERT_TRUE(test::waitUntil([&] { return network_->IsStarted(); })) << "worker did not start";
    proxy_ = std::make_unique<MVProxy>(*network_);
}

void ProxyTest::TearDown() {
    // The proxy was built on a reference to the network, so it must go first.
    proxy_.reset();
    network_.reset();
}

std::string ProxyTest::Register(const std::string& key, const std::string& extension, StreamFactory factory) {
    std::string url;
    EXPECT_TRUE(proxy_->GetProxyUrl(key, extension, std::move(factory), url));
    return url;
}

int ProxyTest::Port() const {
    const std::string address = network_->GetLocalServerAddr();
    return std::stoi(address.substr(address.find(':') + 1));
}

}  // namespace mvtest
