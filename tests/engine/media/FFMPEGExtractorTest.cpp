#include "engine/media/extractor/FFMPEGExtractor.h"

#include "support/GeneratedMedia.h"
#include "MemorySource.h"
#include "engine/media/source/FileDataSource.h"
#include "support/LoopbackHttpServer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace PlimoPlayer {
namespace {

using test::generatedMedia;

std::string cstring(MetaData* meta, std::uint32_t key) {
    const char* value = nullptr;
    return meta->findCString(key, &value) ? value : "<absent>";
}

std::int32_t int32(MetaData* meta, std::uint32_t key) {
    std::int32_t value = -1;
    meta->findInt32(key, &value);
    return value;
}

MediaSource* firstAudioTrack(FFMPEGExtractor& extractor) {
    for (int i = 0; i < extractor.countTracks(); ++i) {
        MediaSource* track = extractor.getTrack(i);
        if (track->getType() == MediaSource::kAudio) return track;
    }
    return nullptr;
}

// Reads a track to its end; answers the packet count and the final result.
std::pair<int, int> drain(MediaSource* track) {
    int packets = 0;
    for (;;) {
        std::unique_ptr<MediaBuffer> buffer;
        const int result = track->read(&buffer, nullptr);
        if (result != MediaSource::kOk) return {packets, result};
        if (buffer) ++packets;
    }
}

// Every container the player meets, opened both ways, against ffprobe.
TEST(FFMPEGExtractorTest, ContainerFactsMatchFfprobeForEveryFormat) {
    for (const char* name : {"tone.wav", "tagged.mp3", "tone.flac", "tone.m4a", "tone.ogg"}) {
        SCOPED_TRACE(name);
        const auto& path = generatedMedia(name);
        auto facts = test::probeMedia(path);
        FileDataSource source(path.c_str());
        ASSERT_EQ(source.open(), 0);
        auto fromSource = FFMPEGExtractor::create(&source);
        auto fromPath = FFMPEGExtractor::create(path.c_str());
        ASSERT_TRUE(fromSource);
        ASSERT_TRUE(fromPath);
        for (FFMPEGExtractor* extractor : {fromSource.get(), fromPath.get()}) {
            MetaData* meta = extractor->getMetaData();
            std::int64_t durationMs = -1;
            ASSERT_TRUE(meta->findInt64(MetaKey::kDuration, &durationMs));
            EXPECT_NEAR(durationMs, std::stod(facts["duration"]) * 1000, 1.0);
            EXPECT_EQ(cstring(meta, MetaKey::kMime), facts["format_name"]);
            EXPECT_EQ(int32(meta, MetaKey::kSampleRate), std::stoi(facts["sample_rate"]));
            EXPECT_EQ(int32(meta, MetaKey::kChannelCount), std::stoi(facts["channels"]));
            EXPECT_NEAR(int32(meta, MetaKey::kBitRate), std::stod(facts["bit_rate"]), 1.0);
            EXPECT_GE(int32(meta, MetaKey::kSampleFormat), 0);
            EXPECT_EQ(extractor->getProxyReadSize(), 0);

            MediaSource* track = firstAudioTrack(*extractor);
            ASSERT_NE(track, nullptr);
            EXPECT_EQ(int32(track->getMetaData(), MetaKey::kSampleRate), std::stoi(facts["sample_rate"]));
            void* parameters = nullptr;
            EXPECT_TRUE(track->getMetaData()->findPointer(MetaKey::kCodecParameters, &parameters));
            EXPECT_NE(parameters, nullptr);
            EXPECT_GT(int32(track->getMetaData(), MetaKey::kTimeBaseDen), 0);
            const auto [packets, result] = drain(track);
            EXPECT_GT(packets, 10);
            EXPECT_EQ(result, MediaSource::kEndOfStream);
            std::unique_ptr<MediaBuffer> again;
            EXPECT_EQ(track->read(&again, nullptr), MediaSource::kEndOfStream);
        }
    }
}

TEST(FFMPEGExtractorTest, TagsTakeTheAlbumArtistOverTheArtist) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("tagged.mp3").c_str());
    ASSERT_TRUE(extractor);
    MetaData* meta = extractor->getMetaData();
    EXPECT_EQ(cstring(meta, MetaKey::kArtist), "Album Singer");
    EXPECT_EQ(cstring(meta, MetaKey::kTitle), "A Tone");
    EXPECT_EQ(cstring(meta, MetaKey::kAlbum), "Tones");
    EXPECT_EQ(cstring(meta, MetaKey::kGenre), "Test");
    EXPECT_EQ(cstring(meta, MetaKey::kRights), "Nobody");
    EXPECT_EQ(cstring(meta, MetaKey::kComment), "Made by the test");

    auto vorbis = FFMPEGExtractor::create(generatedMedia("tone.ogg").c_str());
    ASSERT_TRUE(vorbis);
    EXPECT_EQ(cstring(vorbis->getMetaData(), MetaKey::kArtist), "Vorbis Album Singer");
    EXPECT_EQ(cstring(vorbis->getMetaData(), MetaKey::kTitle), "<absent>");
}

TEST(FFMPEGExtractorTest, CoverPictureBecomesAVideoTrackFedWhileTheAudioIsRead) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("cover.mp3").c_str());
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->countTracks(), 2);
    EXPECT_EQ(extractor->getTrack(2), nullptr);
    MediaSource* video = extractor->getTrack(1);
    ASSERT_EQ(video->getType(), MediaSource::kVideo);
    EXPECT_EQ(int32(extractor->getMetaData(), MetaKey::kWidth), 32);
    EXPECT_EQ(int32(extractor->getMetaData(), MetaKey::kHeight), 32);

    EXPECT_EQ(drain(extractor->getTrack(0)).second, MediaSource::kEndOfStream);
    const auto [pictures, result] = drain(video);
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(result, MediaSource::kEndOfStream);
}

TEST(FFMPEGExtractorTest, VideoRingKeepsTheNewest512PacketsAndCountsFrames) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("movie.mp4").c_str());
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->countTracks(), 2);
    MediaSource* video = extractor->getTrack(0);
    ASSERT_EQ(video->getType(), MediaSource::kVideo);
    EXPECT_FALSE(video->hasQueuedData());
    EXPECT_EQ(drain(extractor->getTrack(1)).second, MediaSource::kEndOfStream);
    EXPECT_TRUE(video->hasQueuedData());
    EXPECT_GT(extractor->getPullVideoFrameCount(), FFMPEGExtractor::kVideoRing);
    EXPECT_EQ(drain(video).first, FFMPEGExtractor::kVideoRing);
}

TEST(FFMPEGExtractorTest, DiscardedVideoTrackParksNothingAndRestartsAtAKeyFrame) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("movie.mp4").c_str());
    ASSERT_TRUE(extractor);
    MediaSource* video = extractor->getTrack(0);
    MediaSource* audio = extractor->getTrack(1);
    EXPECT_TRUE(video->setDiscard(true));
    std::unique_ptr<MediaBuffer> buffer;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(audio->read(&buffer, nullptr), MediaSource::kOk);
    EXPECT_FALSE(video->hasQueuedData());
    EXPECT_TRUE(video->setDiscard(false));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(audio->read(&buffer, nullptr), MediaSource::kOk);
    ASSERT_EQ(video->read(&buffer, nullptr), MediaSource::kOk);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->getPacket()->flags & AV_PKT_FLAG_KEY);
}

TEST(FFMPEGExtractorTest, BadInputFailsWithTheOpenResultRecorded) {
    test::TempDir dir;
    const auto truncated = dir / "truncated.m4a";
    {
        const auto bytes = test::MemorySource::load(generatedMedia("tone.m4a"));
        std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 2000);
    }
    for (const auto& path : {generatedMedia("noise.bin"), truncated, dir / "missing.mp3"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FFMPEGExtractor::create(path.c_str()), nullptr);
        EXPECT_LT(FFMPEGExtractor::lastOpenResult(), 0);
    }
    test::MemorySource noise(test::MemorySource::load(generatedMedia("noise.bin")));
    EXPECT_EQ(FFMPEGExtractor::create(&noise), nullptr);
    EXPECT_EQ(FFMPEGExtractor::create(static_cast<DataSource*>(nullptr)), nullptr);
    EXPECT_EQ(FFMPEGExtractor::create(static_cast<const char*>(nullptr)), nullptr);
}

TEST(FFMPEGExtractorTest, TruncatedMp3ReadsToAnOrderlyEnd) {
    auto bytes = test::MemorySource::load(generatedMedia("tagged.mp3"));
    bytes.resize(bytes.size() / 2 + 17);  // cut inside a frame
    test::MemorySource source(std::move(bytes));
    auto extractor = FFMPEGExtractor::create(&source);
    ASSERT_TRUE(extractor);
    const auto [packets, result] = drain(extractor->getTrack(0));
    EXPECT_GT(packets, 10);
    EXPECT_EQ(result, MediaSource::kEndOfStream);
}

TEST(FFMPEGExtractorTest, StoppedSourceCancelsTheRead) {
    test::MemorySource source(test::MemorySource::load(generatedMedia("tagged.mp3")));
    auto extractor = FFMPEGExtractor::create(&source);
    ASSERT_TRUE(extractor);
    source.stop();
    int result = MediaSource::kOk;
    // What the I/O buffer already holds still comes out first.
    for (int i = 0; i < 1000 && result == MediaSource::kOk; ++i) {
        std::unique_ptr<MediaBuffer> buffer;
        result = extractor->getTrack(0)->read(&buffer, nullptr);
    }
    EXPECT_EQ(result, MediaSource::kCancelled);
}

TEST(FFMPEGExtractorTest, ReadRejectsBadArguments) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("tone.wav").c_str());
    ASSERT_TRUE(extractor);
    EXPECT_EQ(extractor->getTrack(0)->read(nullptr, nullptr), MediaSource::kError);
    EXPECT_EQ(extractor->getTrack(-1), nullptr);
    EXPECT_EQ(extractor->readPackets(nullptr, 0), -1);
}

std::int64_t packetMs(const MediaBuffer& buffer, MediaSource* track) {
    std::int32_t num = 0, den = 1;
    track->getMetaData()->findInt32(MetaKey::kTimeBaseNum, &num);
    track->getMetaData()->findInt32(MetaKey::kTimeBaseDen, &den);
    return buffer.pts() * 1000 * num / den;
}

TEST(FFMPEGExtractorTest, SeeksByTimeInLocalAndFullyDownloadedInput) {
    auto bytes = test::MemorySource::load(generatedMedia("tagged.mp3"));
    FileDataSource file(generatedMedia("tagged.mp3").c_str());
    ASSERT_EQ(file.open(), 0);
    test::MemorySource complete(bytes);
    complete.poseAsStream(static_cast<std::int64_t>(bytes.size()), 1);
    test::MemorySource present(bytes);
    present.poseAsStream(static_cast<std::int64_t>(bytes.size()), 0);
    for (DataSource* source : std::initializer_list<DataSource*>{&file, &complete, &present}) {
        auto extractor = FFMPEGExtractor::create(source);
        ASSERT_TRUE(extractor);
        MediaSource* track = extractor->getTrack(0);
        const ReadOptions seek(1000, ReadOptions::kSeekTo);
        std::unique_ptr<MediaBuffer> buffer;
        ASSERT_EQ(track->read(&buffer, &seek), MediaSource::kOk);
        EXPECT_EQ(extractor->seekMode(), SeekMode::kByTime);
        EXPECT_NEAR(packetMs(*buffer, track), 1000, 60);
        EXPECT_EQ(buffer->seekPos(), 0);
    }
}

TEST(FFMPEGExtractorTest, SeekIntoTheMissingPartOfADownloadGoesByBytesForGood) {
    auto bytes = test::MemorySource::load(generatedMedia("tagged.mp3"));
    test::MemorySource source(bytes);
    source.poseAsStream(static_cast<std::int64_t>(bytes.size()) / 4, 0);
    auto extractor = FFMPEGExtractor::create(&source);
    ASSERT_TRUE(extractor);
    MediaSource* track = extractor->getTrack(0);
    for (const std::int64_t target : {1500, 100}) {
        const ReadOptions seek(target, ReadOptions::kSeekTo);
        std::unique_ptr<MediaBuffer> buffer;
        ASSERT_EQ(track->read(&buffer, &seek), MediaSource::kOk);
        EXPECT_EQ(extractor->seekMode(), SeekMode::kByBytes);
        EXPECT_EQ(buffer->seekPos(), target);
        ASSERT_EQ(track->read(&buffer, nullptr), MediaSource::kOk);
        EXPECT_EQ(buffer->seekPos(), target);
    }
}

TEST(FFMPEGExtractorTest, SeekModeDecisionRules) {
    EXPECT_FALSE(codecAllowsByteSeek("ape"));
    EXPECT_TRUE(codecAllowsByteSeek("mp3"));
    EXPECT_TRUE(codecAllowsByteSeek(nullptr));

    test::MemorySource partial(std::vector<std::uint8_t>(100000));
    partial.poseAsStream(1000, 0);
    struct Case {
        bool allowed;
        const char* codec;
        std::int64_t durationUs;
        std::int64_t seekMs;
        SeekMode expected;
    };
    for (const Case& c : {Case{true, "mp3", 10000000, 5000, SeekMode::kByBytes},
                          Case{true, "ape", 10000000, 5000, SeekMode::kByTime},
                          Case{false, "mp3", 10000000, 5000, SeekMode::kByTime},
                          Case{true, "mp3", 0, 5000, SeekMode::kByTime},
                          Case{true, "mp3", 10000000, 50, SeekMode::kByTime}}) {
        const SeekDecision decision = decideSeekMode(c.allowed, c.codec, &partial, c.durationUs, c.seekMs);
        EXPECT_EQ(decision.mode, c.expected) << c.codec << " " << c.seekMs;
        if (decision.mode == SeekMode::kByBytes) {
            EXPECT_DOUBLE_EQ(decision.bytesPerMs, 10.0);
        }
    }
    EXPECT_EQ(decideSeekMode(true, "mp3", nullptr, 10000000, 5000).mode, SeekMode::kByTime);
}

TEST(FFMPEGExtractorTest, ReadPacketsListsEveryPacketFromTheSeekOn) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("tone.flac").c_str());
    ASSERT_TRUE(extractor);
    std::vector<PacketNode> all;
    const int count = extractor->readPackets(&all, 0);
    EXPECT_GT(count, 10);
    EXPECT_EQ(count, static_cast<int>(all.size()));
    for (const PacketNode& node : all) EXPECT_GT(node.size, 0);

    std::vector<PacketNode> tail;
    EXPECT_GT(extractor->readPackets(&tail, 1000), 0);
    EXPECT_LT(tail.size(), all.size());
    EXPECT_GT(tail.front().pts, 0);
    extractor->freePackets(&tail);
    EXPECT_TRUE(tail.empty());
}

TEST(FFMPEGExtractorTest, HttpOptionsRefuseControlCharacters) {
    EXPECT_TRUE((HttpOptions{"X-Plimo-Test: yes", "http://127.0.0.1:8080"}.isValid()));
    EXPECT_TRUE((HttpOptions{"X-Tab:\tyes", ""}.isValid()));
    EXPECT_FALSE((HttpOptions{"X-A: 1\r\nX-B: 2", ""}.isValid()));
    EXPECT_FALSE((HttpOptions{"X-A: 1\n", ""}.isValid()));
    EXPECT_FALSE((HttpOptions{"", "http://proxy\r\n"}.isValid()));
    EXPECT_EQ(FFMPEGExtractor::create(generatedMedia("tone.wav").c_str(), HttpOptions{"X-A: 1\r\nX-B: 2", ""}), nullptr);
    EXPECT_EQ(FFMPEGExtractor::lastOpenResult(), AVERROR(EINVAL));
}

TEST(FFMPEGExtractorTest, TrackUrlIsBounded) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("tone.wav").c_str());
    ASSERT_TRUE(extractor);
    MediaSource* track = extractor->getTrack(0);
    EXPECT_TRUE(track->setUrl(std::string(MediaSource::kMaxUrlLength, 'a').c_str()));
    EXPECT_FALSE(track->setUrl(std::string(MediaSource::kMaxUrlLength + 1, 'b').c_str()));
    EXPECT_EQ(std::string(track->getUrl()), std::string(MediaSource::kMaxUrlLength, 'a'));
}

class HlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        const auto folder = *dir_ / "site";
        std::filesystem::create_directories(folder);
        const auto result = test::runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "sine=frequency=440:duration=3", "-c:a", "aac", "-f", "hls", "-hls_time",
                                              "1", "-hls_playlist_type", "vod", (folder / "list.m3u8").string()});
        ASSERT_EQ(result.exitCode, 0);
        server_ = new test::LoopbackHttpServer(folder);
        ASSERT_GT(server_->port(), 0);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline test::LoopbackHttpServer* server_ = nullptr;
};

TEST_F(HlsTest, PlaylistOverHttpIsNamedHlsAndSendsTheExtraHeader) {
    const HttpOptions http{"X-Plimo-Test: by-path", ""};
    auto extractor = FFMPEGExtractor::create(server_->url("list.m3u8").c_str(), http);
    ASSERT_TRUE(extractor);
    EXPECT_EQ(cstring(extractor->getMetaData(), MetaKey::kMime), "hls");
    const auto [packets, result] = drain(firstAudioTrack(*extractor));
    EXPECT_GT(packets, 100);
    EXPECT_EQ(result, MediaSource::kEndOfStream);
    EXPECT_NE(server_->headerLog().find("by-path\n"), std::string::npos);
}

TEST_F(HlsTest, PlaylistFromADataSourceFetchesSegmentsWithTheHeader) {
    test::MemorySource playlist(test::MemorySource::load(*dir_ / "site" / "list.m3u8"),
                                server_->url("list.m3u8").c_str());
    auto extractor = FFMPEGExtractor::create(&playlist, HttpOptions{"X-Plimo-Test: by-source", ""});
    ASSERT_TRUE(extractor);
    EXPECT_EQ(cstring(extractor->getMetaData(), MetaKey::kMime), "hls");
    EXPECT_GT(drain(firstAudioTrack(*extractor)).first, 100);
    EXPECT_NE(server_->headerLog().find("by-source\n"), std::string::npos);
}

}  // namespace
}  // namespace PlimoPlayer
