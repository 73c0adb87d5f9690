/*
 * Checks how a URL's scheme decides which data source is created, and whether that source is
 * detached. The cases run through the factory function and compare the type, the stored URL and
 * the logged line. The scheme tests are also called directly, and a refused connection shows how a
 * failed open reaches the caller.
 */
#include "engine/media/source/DataSourceFactory.h"

#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace PlimoPlayer {
namespace {

TEST(DataSourceFactoryTest, PicksTheSourceByScheme) {
    struct Case {
        const char* url;
        bool detached;
        int type;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, false, DataSource::kFile, "FileDataSource"},
        {"", false, DataSource::kFile, "FileDataSource"},
        {"http://host/a.mp3", true, DataSource::kHttp, "HTTPDataSource"},
        {"HtTp://host/a.mp3", true, DataSource::kHttp, "HTTPDataSource"},
        {"rtmp://host/live/x", true, DataSource::kRtmp, "RTMPDataSource"},
        {"RTMP://host/live/x", true, DataSource::kRtmp, "RTMPDataSource"},
        {"https://host/a.mp3", false, DataSource::kFile, "FileDataSource"},
        {"file:///music/a.mp3", false, DataSource::kFile, "FileDataSource"},
        {"/music/a.mp3", false, DataSource::kFile, "FileDataSource"},
        {"http:/", false, DataSource::kFile, "FileDataSource"},
    };
    for (const Case& c : cases) {
        const std::string label = c.url != nullptr ? c.url : "(null)";
        const test::StdoutCapture output;
        const DataSourcePtr source = createDataSource(c.url);
        ASSERT_NE(source, nullptr) << label;
        EXPECT_EQ(source->isDetached(), c.detached) << label;
        EXPECT_EQ(source->getType(), c.type) << label;
        // A null URL reads back as an empty string, not as null.
        EXPECT_STREQ(source->getUrl(), c.url != nullptr ? c.url : "") << label;
        // rfind with position 0 can match only at the start, so this is a prefix test; later
        // output is allowed.
        EXPECT_EQ(output.text().rfind(std::string("DEBUG[PlimoPlayer/JNI]:createDataSource ") + c.line + "\n", 0), 0u)
            << label << ": " << output.text();
    }
}

TEST(DataSourceFactoryTest, TellsNetworkSchemes) {
    EXPECT_TRUE(DataSourceFactory::isHTTPSource("HTTP://a"));
    EXPECT_FALSE(DataSourceFactory::isHTTPSource("https://a"));
    EXPECT_FALSE(DataSourceFactory::isHTTPSource(""));
    EXPECT_FALSE(DataSourceFactory::isHTTPSource(nullptr));
    EXPECT_TRUE(DataSourceFactory::isRTMPSource("rTmP://a"));
    EXPECT_FALSE(DataSourceFactory::isRTMPSource("rtmps://a"));
    EXPECT_FALSE(DataSourceFactory::isRTMPSource(nullptr));
}

// The wrapper passes a failed open on and ends its thread when disposed of.
TEST(DataSourceFactoryTest, ARefusedRtmpConnectionFailsToOpen) {
    const DataSourcePtr source = createDataSource("rtmp://127.0.0.1:1/live/x");
    // With Linux's ECONNREFUSED of 111 this is -(131072 + 111) = -131183. It relies on nothing
    // listening on port 1.
    EXPECT_EQ(source->open(), -((2 << 16) | ECONNREFUSED));
    std::uint8_t byte;
    EXPECT_EQ(source->read(&byte, 1), 0);
    EXPECT_EQ(source->seek(0, 0), -1);
}

}  // namespace
}  // namespace PlimoPlayer
