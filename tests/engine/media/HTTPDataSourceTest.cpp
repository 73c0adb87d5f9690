/*
 * Runs the HTTP data source against small servers on the loopback address and checks what its
 * callers may rely on: sizes, seeks, error codes and how a stop or a time-out ends a blocked call.
 * The fixture writes a byte pattern to a temporary directory and serves it, so results can be
 * compared with the bytes in memory. Some tests build the source directly, others go through the
 * factory. Tests of blocking calls run the call on a second thread and bound the wait, so that a
 * hang shows up as a failed expectation.
 */
#include "engine/media/source/DataSourceFactory.h"
#include "engine/media/source/HTTPDataSource.h"

#include "CutShortServer.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/LoopbackHttpServer.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

#include "ReadToTheEnd.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace PlimoPlayer {
namespace {

// Stops at zero and at a negative code alike and gives back just the bytes. A test that must tell
// the end from an error needs a loop of its own that keeps the last result.
std::string readAll(DataSource& source) {
    std::string all;
    std::uint8_t buffer[3000];
    for (int n; (n = source.read(buffer, sizeof buffer)) > 0;) all.append(reinterpret_cast<char*>(buffer), n);
    return all;
}

// Serves 100,000 bytes of a pattern that does not repeat within a read.
class HTTPDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The i / 251 term shifts the sequence, which would otherwise repeat after 256 bytes. At i
        // = 251 the sum is 1757 + 1 = 1758, stored as the byte 222. A read from a wrong offset
        // therefore shows up as different content.
        for (int i = 0; i < 100000; ++i) content_ += static_cast<char>(i * 7 + i / 251);
        std::filesystem::create_directory(dir_ / "www");
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(content_.data());
        test::writeFileBytes(dir_ / "www" / "song.bin", {bytes, content_.size()});
        server_ = std::make_unique<test::LoopbackHttpServer>(dir_ / "www");
        ASSERT_NE(server_->port(), 0);
    }

    std::string url(const std::string& name) const { return server_->url(name); }

    test::TempDir dir_;
    std::string content_;
    // Created in SetUp after the file is written. Being the last member it is destroyed first, so
    // the server is gone before the directory it serves.
    std::unique_ptr<test::LoopbackHttpServer> server_;
};

TEST_F(HTTPDataSourceTest, ReadsSeeksAndAnswersTheSizeBehindTheDetachedReader) {
    const DataSourcePtr source = createDataSource(url("song.bin").c_str(), HttpOptions{"X-Plimo-Test: yes", ""});
    ASSERT_EQ(source->open(), 0);
    EXPECT_EQ(source->seek(0, DataSource::kSeekSize), 100000);
    EXPECT_EQ(readAll(*source), content_);
    // The source has just been read to its end, so this also shows that a seek back revives it.
    // The remaining 40,000 bytes must follow.
    EXPECT_EQ(source->seek(60000, SEEK_SET), 60000);
    EXPECT_EQ(readAll(*source), content_.substr(60000));
    EXPECT_EQ(source->close(), 0);
    // Just the first logged line is compared, because requests after the first may add lines of
    // their own.
    EXPECT_EQ(server_->headerLog().substr(0, 4), "yes\n");
}

TEST_F(HTTPDataSourceTest, OpenFailuresGiveTheLibrarysCode) {
    HTTPDataSource missing(url("missing.bin").c_str());
    EXPECT_EQ(missing.open(), AVERROR_HTTP_NOT_FOUND);
    // A failed open leaves the source readable as an empty one: the read gives 0, not the code of
    // the open again.
    std::uint8_t byte;
    EXPECT_EQ(missing.read(&byte, 1), 0);  // not open

    HTTPDataSource refused(test::loopbackUrl(test::closedPort(), "a.mp3").c_str());
    EXPECT_EQ(refused.open(), -ECONNREFUSED);

    // A line break inside the header value would let one option add a second header line. The open
    // refuses it with the negative errno value, although the URL itself can be served.
    EXPECT_EQ(HTTPDataSource(url("song.bin").c_str(), HttpOptions{"X: a\r\nY: b", ""}).open(), -EINVAL);
}

TEST_F(HTTPDataSourceTest, StopAbortsAnOpenThatGetsNoAnswer) {
    const test::SilentListener listener;
    HTTPDataSource silent(test::loopbackUrl(listener.port(), "a.mp3").c_str());
    auto opened = std::async(std::launch::async, [&] { return silent.open(); });
    // Still waiting after 300 ms shows that the open really blocks. Without this check the stop
    // below might act on a call that had already returned.
    EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    silent.stop();
    // The future comes from std::async, so its destructor waits for the thread. It is declared
    // after the source and goes first, which keeps the source alive while the thread uses it.
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(opened.get(), 0);
}

TEST_F(HTTPDataSourceTest, ATransferCutShortIsAnErrorNotTheEnd) {
    // Whether or not the server said it would close, the missing half is an error.
    for (const bool saysClose : {false, true}) {
        SCOPED_TRACE(saysClose);
        // The server sends 50,000 of the 100,000 bytes. The size answered after the open is still
        // the full one, which is how the missing half can be noticed.
        test::CutShortServer server(dir_ / "www" / "song.bin", 50000, saysClose);
        ASSERT_NE(server.port(), 0);
        const DataSourcePtr source = createDataSource(test::loopbackUrl(server.port(), "song.bin").c_str());
        ASSERT_EQ(source->open(), 0);
        EXPECT_EQ(source->seek(0, DataSource::kSeekSize), 100000);
        std::string all;
        std::uint8_t buffer[3000];
        // Kept outside the loop because the value that ends it is what the test is about: 0 would
        // mean a normal end.
        int n = 0;
        while ((n = source->read(buffer, sizeof buffer)) > 0) all.append(reinterpret_cast<char*>(buffer), n);
        EXPECT_EQ(all, content_.substr(0, 50000));
        // The read gives the negative library code, while getErrorCode gives the same error as a
        // positive errno value.
        EXPECT_EQ(n, AVERROR(EIO));
        EXPECT_EQ(source->getErrorCode(), EIO);
    }

    // The whole of a resource is its end, with no error.
    const DataSourcePtr whole = createDataSource(url("song.bin").c_str());
    ASSERT_EQ(whole->open(), 0);
    EXPECT_EQ(readAll(*whole), content_);
    EXPECT_EQ(whole->getErrorCode(), 0);
}

TEST_F(HTTPDataSourceTest, AServerThatStallsMidBodyEndsTheReadWithinTheTimeOut) {
    // The last argument makes the server stall after 50,000 bytes instead of ending the transfer.
    test::CutShortServer stalling(dir_ / "www" / "song.bin", 50000, false, true);
    ASSERT_NE(stalling.port(), 0);
    // The third argument shortens the time-out to one second, so the test need not sit through the
    // default.
    HTTPDataSource source(test::loopbackUrl(stalling.port(), "song.bin").c_str(), {}, std::chrono::seconds(1));
    ASSERT_EQ(source.open(), 0);
    auto reading = std::async(std::launch::async, [&] {
        std::uint8_t buffer[3000];
        int n = 0;
        std::size_t total = 0;
        while ((n = source.read(buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
        return std::pair{total, n};
    });
    // Far longer than the one-second time-out, to leave room for a loaded machine while still
    // catching a read that never returns.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [total, last] = reading.get();
    // The bytes received before the stall are delivered first; the time-out is reported by a later
    // read.
    EXPECT_EQ(total, 50000u);
    EXPECT_EQ(last, AVERROR(ETIMEDOUT));
    EXPECT_EQ(source.getErrorCode(), ETIMEDOUT);
}

TEST_F(HTTPDataSourceTest, StopAbortsAReadThatWaitsForAStalledServer) {
    test::CutShortServer stalling(dir_ / "www" / "song.bin", 50000, false, true);
    ASSERT_NE(stalling.port(), 0);
    HTTPDataSource source(test::loopbackUrl(stalling.port(), "song.bin").c_str());
    ASSERT_EQ(source.open(), 0);
    auto reading = test::readToTheEnd(source);
    // By now the reader should have used up the first half and be blocked, so the stop hits a
    // waiting read.
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    source.stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(reading.get(), 0);
    EXPECT_EQ(source.getErrorCode(), 0);  // the owner's stop is no transfer failure
}

TEST_F(HTTPDataSourceTest, ASizelessAnswerSaysMinusOneAndEndsWithZero) {
    // A chunked answer: no size before the end.
    test::ChildProcess server({"/usr/bin/python3", "-c", R"(
import socket
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.recv(65536)
c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n' + b'x' * 5000 + b'\r\n0\r\n\r\n')
c.close()
)"});
    // The script prints its port after listen, so once the line is here a connection can be made.
    // It accepts a single connection, which the open below uses up.
    ASSERT_TRUE(server.readUntil("\n"));
    // std::stoi stops at the newline after the digits.
    HTTPDataSource source(test::loopbackUrl(std::stoi(server.output()), "a.bin").c_str());
    std::uint8_t byte;
    EXPECT_EQ(source.seek(0, DataSource::kSeekSize), 0);  // not open
    EXPECT_EQ(source.read(&byte, 1), 0);
    EXPECT_EQ(source.close(), 0);
    ASSERT_EQ(source.open(), 0);
    // Zero before the open and -1 after it are different answers: no source yet, against a source
    // of unknown size.
    EXPECT_EQ(source.seek(0, DataSource::kSeekSize), -1);
    // The chunk length 1388 in the script is hexadecimal, which is 5000 bytes.
    EXPECT_EQ(readAll(source), std::string(5000, 'x'));
    // Reading again at the end stays at 0 and sets no error, although the size was never known.
    EXPECT_EQ(source.read(&byte, 1), 0);
    EXPECT_EQ(source.getErrorCode(), 0);
    EXPECT_EQ(source.close(), 0);
}

}  // namespace
}  // namespace PlimoPlayer
