/*
 * Runs the RTMP source against peers on the local machine and checks its results, the bytes it
 * delivers and the lines it prints. Some tests use a real FFmpeg server, whose stream goes through
 * the source into the extractor; others use a scripted peer that hangs up, stays silent, redirects
 * or sends chosen messages. A source is opened first and then read, while stop may come from
 * another thread during a read. Log lines are checked by capturing stdout, so a capture has to
 * exist before the call whose output it should hold. The last test checks the URL helpers without
 * any connection.
 */
#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/media/extractor/MediaBuffer.h"
#include "engine/media/extractor/MediaSource.h"
#include "engine/media/source/DataSourceFactory.h"
#include "engine/media/source/RTMPDataSource.h"
#include "engine/media/source/rtmp/RtmpUrl.h"
#include "engine/record/Listener.h"
#include "engine/record/MetaData.h"

#include "StdoutCapture.h"
#include "support/RtmpPeers.h"
#include "support/Sockets.h"

extern "C" {
#include <librtmp/log.h>
}

#include "DataListener.h"

#include "ReadToTheEnd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <mutex>
#include <optional>

namespace PlimoPlayer {
namespace {

class RTMPDataSourceTest : public ::testing::Test {
protected:
    // librtmp writes without MSG_NOSIGNAL; the program ignores SIGPIPE process-wide.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

std::string rtmpUrl(int port) { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/x"; }

// Reads until `wanted` bytes came or the stream ended.
std::string readAtLeast(DataSource& source, std::size_t wanted) {
    // The size is tested before the next read, so a source that already gave enough is not asked
    // again and cannot block the test. The result can be longer than wanted, because the last read
    // is appended whole.
    std::string all;
    std::uint8_t buffer[4096];
    for (int n; all.size() < wanted && (n = source.read(buffer, sizeof buffer)) > 0;)
        all.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    return all;
}

TEST_F(RTMPDataSourceTest, AnFfmpegServersStreamIsFlvThatTheExtractorDemuxes) {
    test::FfmpegRtmpServer server(20);
    ASSERT_TRUE(server.ready());
    // Starts before the source exists, so that the lines checked at the end of the test, printed
    // while the stream is read, are all caught.
    const test::StdoutCapture capture;
    const DataSourcePtr source = createDataSource(server.url().c_str());
    EXPECT_EQ(source->getType(), DataSource::kRtmp);
    EXPECT_FALSE(source->isSeekable());
    ASSERT_EQ(source->open(), 0);
    // Seeking answers 0 even though the source has just said that it is not seekable.
    EXPECT_EQ(source->seek(100, SEEK_SET), 0);

    // The extractor gets a bare pointer to the source. It is declared later and therefore
    // destroyed first, so the source outlives it.
    auto extractor = FFMPEGExtractor::create(source.get(), HttpOptions{});
    ASSERT_TRUE(extractor);
    MediaSource* audio = nullptr;
    // Stops at the first audio track; audio stays null when there is none, which the assertion
    // below catches.
    for (int i = 0; i < extractor->countTracks() && audio == nullptr; ++i)
        if (extractor->getTrack(i)->getType() == MediaSource::kAudio) audio = extractor->getTrack(i);
    ASSERT_NE(audio, nullptr);
    std::int32_t rate = 0;
    EXPECT_TRUE(extractor->getMetaData()->findInt32(MetaKey::kSampleRate, &rate));
    EXPECT_EQ(rate, 44100);
    for (int packets = 0; packets < 20; ++packets) {
        std::unique_ptr<MediaBuffer> packet;
        ASSERT_EQ(audio->read(&packet, nullptr), MediaSource::kOk);
    }
    // These two lines show that the bytes also pass through the script scan on their way to the
    // extractor; 9 is the length of a plain FLV header.
    EXPECT_NE(capture.text().find("DEBUG[PlimoPlayer/RTMP]:ldp test totalsize is "), std::string::npos);
    EXPECT_NE(capture.text().find(",headlength is 9\n\n"), std::string::npos);
    source->stop();
}

// Covers each stage at which open can fail: parsing the URL, connecting, and starting the stream.
// The results differ by stage. A parse failure is -1; a failed connect carries 2 in the upper 16
// bits and the error number in the lower ones, so error 1 gives -(131072 + 1) = -131073; a
// time-out while waiting for the stream carries 6 there.
TEST_F(RTMPDataSourceTest, OpenResults) {
    test::ScriptedRtmpPeer closing(test::ScriptedRtmpPeer::Mode::kClose);
    test::ScriptedRtmpPeer silent(test::ScriptedRtmpPeer::Mode::kSilent);
    test::ScriptedRtmpPeer forever(test::ScriptedRtmpPeer::Mode::kRedirectForever);
    ASSERT_NE(closing.port(), 0);
    ASSERT_NE(silent.port(), 0);
    ASSERT_NE(forever.port(), 0);
    const int refused = test::closedPort();
    // The line is searched for as a part of the output, so a case may give only a fragment. The
    // expected lines hold the URL without its query or its space-separated options, which is why
    // the silent case expects the plain URL although it opens one ending in timeout=1.
    const struct {
        std::string url;
        int result;
        std::string line;
    } cases[] = {
        {"rtmp:/live/x?token=secret", -1, "ERROR[PlimoPlayer/RTMP]:setup url rtmp:/live/x failed!\n\n"},
        {"rtmp:///live/x", -((2 << 16) | 1), "ERROR[PlimoPlayer/RTMP]:connect rtmp:///live/x failed!\n\n"},
        {"rtmp://127.0.0.1/" + std::string(1100, 'x'), -1, "setup url rtmp://127.0.0.1/xxx"},
        {rtmpUrl(refused), -((2 << 16) | ECONNREFUSED),
         "ERROR[PlimoPlayer/RTMP]:connect " + rtmpUrl(refused) + " failed!\n\n"},
        // The peer takes the connect command and hangs up: no time-out.
        {closing.url(), RTMPDataSource::kStreamNotStarted,
         "ERROR[PlimoPlayer/RTMP]:connect stream " + closing.url() + " failed timeout:0!\n\n"},
        // The peer says nothing after the connect command; librtmp's link time-out is 1 s.
        {silent.url() + " timeout=1", -((6 << 16) | EAGAIN),
         "ERROR[PlimoPlayer/RTMP]:connect stream " + silent.url() + " failed timeout:1!\n\n"},
        {forever.url(), RTMPDataSource::kStreamNotStarted, "connect stream " + forever.url() + " failed timeout:0!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        RTMPDataSource source(c.url.c_str());
        int result = 0;
        std::string printed;
        {
            // The inner block ends the capture before the checks run, because gtest prints its
            // failures to stdout as well.
            const test::StdoutCapture capture;
            result = source.open();
            printed = capture.text();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
        // Only the first case has this word in its URL; the token must not reach the log.
        EXPECT_EQ(printed.find("secret"), std::string::npos);
        if (c.result < -1 && c.result != RTMPDataSource::kStreamNotStarted) {
            // getErrorCode keeps the low 16 bits of the result and puts 6 above them, whichever
            // stage failed: -131073 from open becomes -(393216 + 1) = -393217. Plain -1 and
            // kStreamNotStarted carry no error number and are left out.
            EXPECT_EQ(source.getErrorCode(), -((-c.result & 0xffff) | 0x60000));
        }
        std::uint8_t byte;
        EXPECT_EQ(source.read(&byte, 1), 0);  // not open
    }
    // The first connection and five redirects, and no more.
    std::string six;
    for (int i = 0; i < 6; ++i) six += "connection\n";
    // Waiting for six lines first makes the next check meaningful: only then does a quiet 200 ms
    // show that no seventh connection follows.
    EXPECT_TRUE(forever.process().readUntil(six));
    EXPECT_FALSE(forever.process().readUntil(six + "connection", std::chrono::milliseconds(200)));
}

TEST_F(RTMPDataSourceTest, ARedirectIsFollowedToTheServerThatPlays) {
    test::FfmpegRtmpServer server(20);
    ASSERT_TRUE(server.ready());
    // The second argument is the port that the peer names in its redirect, here that of the real
    // server.
    test::ScriptedRtmpPeer redirecting(test::ScriptedRtmpPeer::Mode::kRedirect, server.port());
    ASSERT_NE(redirecting.port(), 0);
    const test::StdoutCapture capture;
    const DataSourcePtr source = createDataSource(redirecting.url().c_str());
    ASSERT_EQ(source->open(), 0);
    // The data has to begin with the FLV signature, so nothing from the first connection may come
    // before it.
    EXPECT_EQ(readAtLeast(*source, 100).substr(0, 3), "FLV");
    const std::string printed = capture.text();
    for (const std::string& line : {
             std::string("DEBUG[PlimoPlayer/RTMP]:onRedirect found!\n\n"),
             "DEBUG[PlimoPlayer/RTMP]:HostIP [127.0.0.1], HostPort[" + std::to_string(server.port()) + "]\n\n",
             "DEBUG[PlimoPlayer/RTMP]:old mUrl [" + redirecting.url() + "]\n\n",
             "DEBUG[PlimoPlayer/RTMP]:new mUrl [" + server.url() + "]\n\n",
         }) {
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    }
    source->stop();
}

// Compares the raw bytes the peer received, written as hex. The calls with 2 and 1 produce the
// same message except for its last byte, 01 for 2 and 00 for 1.
TEST_F(RTMPDataSourceTest, ReceiveVideoIsAnInvokeOnChunkStreamEight) {
    test::ScriptedRtmpPeer peer(test::ScriptedRtmpPeer::Mode::kPlayVideo);
    ASSERT_NE(peer.port(), 0);
    RTMPDataSource source(peer.url().c_str());
    ASSERT_EQ(source.open(), 0);
    EXPECT_EQ(source.setVideoReceiving(3), 0);  // asks for nothing
    EXPECT_EQ(source.setVideoReceiving(2), 0);
    EXPECT_EQ(source.setVideoReceiving(1), 0);

    // Basic header: format 0 (large), chunk stream 8. Message header:
    // time 0, length 27, type 20, message stream 1 (little-endian).
    const std::string header =
        "08"
        "000000"
        "00001b"
        "14"
        "01000000";
    // AMF0: string "receiveVideo", number 0, null, boolean.
    const std::string body =
        "02000c"
        "7265636569766556696465 6f"
        "000000000000000000"
        "05"
        "01";
    std::string expected = header + body;
    // The hex text of the name contains a space, which the peer's output does not have.
    std::erase(expected, ' ');
    // Waits for the message of the last call, so the earlier one has arrived too.
    ASSERT_TRUE(peer.process().readUntil("video " + expected + "00\n"));
    const std::string& printed = peer.process().output();
    // Compares everything from the first video line on, so a message sent for the value 3 would
    // fail here.
    EXPECT_EQ(printed.substr(printed.find("video ")), "video " + expected + "01\nvideo " + expected + "00\n");
}

TEST_F(RTMPDataSourceTest, ScriptMessagesOfTheStreamReachTheListener) {
    // Each part between the bars is one chunk: the total, its index from 1, then the text. The
    // listener is expected to hear one joined message, not three.
    test::ScriptedRtmpPeer peer(test::ScriptedRtmpPeer::Mode::kPlayScript, 0, "3 1 one,|3 2 two,|3 3 three");
    ASSERT_NE(peer.port(), 0);
    test::DataListener listener;
    const DataSourcePtr source = createDataSource(peer.url().c_str());
    // Set before open and before the first read, since messages are handed over while the stream
    // is being read.
    source->setListener(&listener);
    ASSERT_EQ(source->open(), 0);
    // Asks for 1 MiB, far more than these few messages, so that the loop ends with the stream and
    // not with the size.
    readAtLeast(*source, 1 << 20);  // to the end, when the peer hangs up
    EXPECT_EQ(listener.texts(), std::vector<std::string>{"one,two,three"});
}

TEST_F(RTMPDataSourceTest, StopWakesAReadWaitingInTheSocket) {
    test::ScriptedRtmpPeer peer(test::ScriptedRtmpPeer::Mode::kPlayVideo);
    ASSERT_NE(peer.port(), 0);
    RTMPDataSource source(peer.url().c_str());
    ASSERT_EQ(source.open(), 0);
    auto reading = test::readToTheEnd(source);
    // Still running after 300 ms means that the reader is waiting for data, which is the state
    // that stop has to interrupt.
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    source.stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // A woken read may answer 0 or a negative number; only a positive count would be wrong.
    EXPECT_LE(reading.get(), 0);
    EXPECT_TRUE(source.isStopped());
    EXPECT_EQ(source.close(), 0);
}

TEST_F(RTMPDataSourceTest, LibrtmpsLinesCarryTheLevelsPrefix) {
    // Never opened: the log lines below are made by calling librtmp's logger directly.
    const RTMPDataSource source("rtmp://127.0.0.1/live/x");
    const test::StdoutCapture capture;
    RTMP_Log(RTMP_LOGCRIT, "c%d", 0);
    RTMP_Log(RTMP_LOGERROR, "e");
    RTMP_Log(RTMP_LOGWARNING, "w");
    RTMP_Log(RTMP_LOGINFO, "i");
    RTMP_Log(RTMP_LOGDEBUG, "d");
    // A lone newline prints nothing, so the expected text goes straight from d to the long error
    // line.
    RTMP_Log(RTMP_LOGDEBUG, "\n");
    RTMP_Log(RTMP_LOGDEBUG2, "hidden");
    // The message is cut to 1023 characters, as the expected text shows.
    RTMP_Log(RTMP_LOGERROR, "%s", std::string(2000, 'l').c_str());
    EXPECT_EQ(capture.text(),
              "FATAL[PlimoPlayer/RTMP]:c0\n\nERROR[PlimoPlayer/RTMP]:e\n\nWARN[PlimoPlayer/RTMP]:w\n\n"
              "INFO [PlimoPlayer/RTMP]:i\n\nDEBUG[PlimoPlayer/RTMP]:d\n\n"
              "ERROR[PlimoPlayer/RTMP]:" +
                  std::string(1023, 'l') + "\n\n");
    // No stream was read, so there is no time stamp, which is reported as -1.
    EXPECT_EQ(source.getRtmpAccompanyPts(), -1);
}

TEST(RtmpUrlTest, RedirectsKeepThePathAndRefuseHostsThatAddToTheUrl) {
    // The new host and port replace everything between the scheme and the path, including an old
    // port, while the path and any options after a space stay. No result is given for a URL
    // without a scheme, an empty host, one longer than 255 characters, or one containing a slash
    // or a space, which would otherwise add a path or a librtmp option.
    const struct {
        const char* url;
        std::string host;
        int port;
        std::optional<std::string> result;
    } cases[] = {
        {"rtmp://A/live/x", "H", 1936, "rtmp://H:1936/live/x"},
        {"rtmp://A:1935/live/x timeout=3", "10.0.0.2", 1935, "rtmp://10.0.0.2:1935/live/x timeout=3"},
        {"rtmp://A", "h.example-1_b", 80, "rtmp://h.example-1_b:80"},
        {"A/live/x", "H", 1936, std::nullopt},
        {"rtmp://A/live/x", "", 1936, std::nullopt},
        {"rtmp://A/live/x", "H/other", 1936, std::nullopt},
        {"rtmp://A/live/x", "H socks=evil:1080", 1936, std::nullopt},
        {"rtmp://A/live/x", std::string(255, 'h'), 1936, "rtmp://" + std::string(255, 'h') + ":1936/live/x"},
        {"rtmp://A/live/x", std::string(256, 'h'), 1936, std::nullopt},
        {"rtmp://A/", std::string(255, 'h') + "", 1, "rtmp://" + std::string(255, 'h') + ":1/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (" " + c.host.substr(0, 20)));
        EXPECT_EQ(redirectedRtmpUrl(c.url, c.host, c.port), c.result);
    }
    const std::string longPath = "rtmp://A/" + std::string(1000, 'p');
    // The new URL would have 7 + 20 + 5 + 1 + 1000 = 1033 characters, although the old one, with
    // 1009, is within the limit.
    EXPECT_EQ(redirectedRtmpUrl(longPath, std::string(20, 'h'), 1935), std::nullopt);  // beyond 1023

    // The log form ends before the first question mark or space, so neither query values nor
    // options are printed.
    EXPECT_EQ(rtmpUrlForLog("rtmp://A/live/x?sign=abc"), "rtmp://A/live/x");
    EXPECT_EQ(rtmpUrlForLog("rtmp://A/live/x token=abc"), "rtmp://A/live/x");
    EXPECT_EQ(rtmpUrlForLog("rtmp://A/live/x"), "rtmp://A/live/x");
}

}  // namespace
}  // namespace PlimoPlayer
