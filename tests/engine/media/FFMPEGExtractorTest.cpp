/*
 * Opens generated media through FFMPEGExtractor, by path and through DataSource objects, and
 * checks the metadata, tracks and packets that come out. Many tests pull a track to its end with
 * drain() and look at the packet count and the final result. The download tests run the extractor
 * on a second thread while the test thread writes the pieces it asks for into a cache stream. The
 * HLS tests share one playlist and one loopback server for the whole suite. Where a test hands the
 * extractor a source, the source is declared first, so that it outlives the extractor reading from
 * it.
 */
#include "engine/media/extractor/FFMPEGExtractor.h"

#include "CacheStream.h"
#include "MemorySource.h"
#include "engine/media/source/FileDataSource.h"
#include "engine/media/source/StreamDataSource.h"
#include "support/Files.h"
#include "support/GeneratedMedia.h"
#include "support/LoopbackHttpServer.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <span>

extern "C" {
#include <libavformat/avformat.h>
}

namespace PlimoPlayer {
namespace {

using test::generatedMedia;

// A missing key becomes a visible marker, so a failed comparison shows the difference between an
// absent value and an empty one.
std::string cstring(MetaData* meta, std::uint32_t key) {
    const char* value = nullptr;
    return meta->findCString(key, &value) ? value : "<absent>";
}

// Does not report whether the key was found: it counts on -1 staying in place, which then fails
// the checks for zero or more.
std::int32_t int32(MetaData* meta, std::uint32_t key) {
    std::int32_t value = -1;
    meta->findInt32(key, &value);
    return value;
}

// The track is borrowed from the extractor and must not be deleted or used after it. The answer is
// null when no track is audio.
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
        // A new buffer for each round frees the packet before it, so draining a long track does
        // not pile up memory.
        std::unique_ptr<MediaBuffer> buffer;
        const int result = track->read(&buffer, nullptr);
        // Errors and cancellation leave the loop the same way as the end of the stream, so callers
        // have to check the second value to know which it was.
        if (result != MediaSource::kOk) return {packets, result};
        if (buffer) ++packets;
    }
}

// Every container the player meets, opened both ways, against ffprobe.
TEST(FFMPEGExtractorTest, ContainerFactsMatchFfprobeForEveryFormat) {
    for (const char* name : {"tone.wav", "tagged.mp3", "tone.flac", "tone.m4a", "tone.ogg"}) {
        SCOPED_TRACE(name);
        const auto& path = generatedMedia(name);
        // ffprobe gives an independent reading of the same file, so no expected values need to be
        // kept here for each format.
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
            // ffprobe answers in seconds and the extractor in whole milliseconds: 2.0005 s becomes
            // 2000.5, which the tolerance of 1 accepts as 2000 or 2001.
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
            // packetMs() divides by this value, so zero would be no use to anyone turning
            // timestamps into time.
            EXPECT_GT(int32(track->getMetaData(), MetaKey::kTimeBaseDen), 0);
            const auto [packets, result] = drain(track);
            EXPECT_GT(packets, 10);
            EXPECT_EQ(result, MediaSource::kEndOfStream);
            std::unique_ptr<MediaBuffer> again;
            // The end is lasting: one more read answers the end again instead of starting over or
            // failing.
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

    // FFmpeg reports Ogg tags on the stream and not on the container, so this covers a second
    // place where tags are found. The file has no title, and the key must then be absent, not
    // empty.
    auto vorbis = FFMPEGExtractor::create(generatedMedia("tone.ogg").c_str());
    ASSERT_TRUE(vorbis);
    EXPECT_EQ(cstring(vorbis->getMetaData(), MetaKey::kArtist), "Vorbis Album Singer");
    EXPECT_EQ(cstring(vorbis->getMetaData(), MetaKey::kTitle), "<absent>");
}

TEST(FFMPEGExtractorTest, CoverPictureBecomesAVideoTrackFedWhileTheAudioIsRead) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("cover.mp3").c_str());
    ASSERT_TRUE(extractor);
    ASSERT_EQ(extractor->countTracks(), 2);
    // With two tracks the valid indexes are 0 and 1, so an index equal to the count answers null.
    EXPECT_EQ(extractor->getTrack(2), nullptr);
    MediaSource* video = extractor->getTrack(1);
    ASSERT_EQ(video->getType(), MediaSource::kVideo);
    EXPECT_EQ(int32(extractor->getMetaData(), MetaKey::kWidth), 32);
    EXPECT_EQ(int32(extractor->getMetaData(), MetaKey::kHeight), 32);

    // The audio is read to its end first, so the picture met on the way has to be kept for the
    // video track. Draining the video afterwards then finds just that one packet.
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
    // Nothing is parked before the first read; packets reach the video ring only as a side effect
    // of reading the audio.
    EXPECT_FALSE(video->hasQueuedData());
    EXPECT_EQ(drain(extractor->getTrack(1)).second, MediaSource::kEndOfStream);
    EXPECT_TRUE(video->hasQueuedData());
    // More video packets than the ring has slots must have gone by, or the next check would not
    // show that the older ones were dropped.
    EXPECT_GT(extractor->getPullVideoFrameCount(), FFMPEGExtractor::kVideoRing);
    // The audio read has already used up the file, so what comes out here is exactly what the ring
    // kept.
    EXPECT_EQ(drain(video).first, FFMPEGExtractor::kVideoRing);
}

TEST(FFMPEGExtractorTest, DiscardedVideoTrackParksNothingAndRestartsAtAKeyFrame) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("movie.mp4").c_str());
    ASSERT_TRUE(extractor);
    MediaSource* video = extractor->getTrack(0);
    MediaSource* audio = extractor->getTrack(1);
    // Set before the first read, so that no video packet is parked before the discard takes
    // effect.
    EXPECT_TRUE(video->setDiscard(true));
    std::unique_ptr<MediaBuffer> buffer;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(audio->read(&buffer, nullptr), MediaSource::kOk);
    // Reading audio still passes over the video packets in between, but a discarded track keeps
    // none of them.
    EXPECT_FALSE(video->hasQueuedData());
    EXPECT_TRUE(video->setDiscard(false));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(audio->read(&buffer, nullptr), MediaSource::kOk);
    ASSERT_EQ(video->read(&buffer, nullptr), MediaSource::kOk);
    ASSERT_TRUE(buffer);
    // Frames between key frames depend on earlier ones, which were thrown away during the discard,
    // so a decoder can only pick up again at a key frame.
    EXPECT_TRUE(buffer->getPacket()->flags & AV_PKT_FLAG_KEY);
}

TEST(FFMPEGExtractorTest, BadInputFailsWithTheOpenResultRecorded) {
    test::TempDir dir;
    const auto truncated = dir / "truncated.m4a";
    const auto m4a = test::readFileBytes(generatedMedia("tone.m4a"));
    test::writeFileBytes(truncated, std::span(m4a).first(2000));
    // Three ways to fail: bytes that are no media, a container cut after 2000 bytes, and a path
    // that does not exist.
    for (const auto& path : {generatedMedia("noise.bin"), truncated, dir / "missing.mp3"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FFMPEGExtractor::create(path.c_str()), nullptr);
        // This is a static call because a failed create() leaves no extractor to ask. It is read
        // inside the loop so that each result belongs to the path just tried.
        EXPECT_LT(FFMPEGExtractor::lastOpenResult(), 0);
    }
    test::MemorySource noise(test::readFileBytes(generatedMedia("noise.bin")));
    EXPECT_EQ(FFMPEGExtractor::create(&noise), nullptr);
    // The casts pick the overload; a bare nullptr would fit both the source and the path version.
    EXPECT_EQ(FFMPEGExtractor::create(static_cast<DataSource*>(nullptr)), nullptr);
    EXPECT_EQ(FFMPEGExtractor::create(static_cast<const char*>(nullptr)), nullptr);
}

TEST(FFMPEGExtractorTest, TruncatedMp3ReadsToAnOrderlyEnd) {
    auto bytes = test::readFileBytes(generatedMedia("tagged.mp3"));
    bytes.resize(bytes.size() / 2 + 17);  // cut inside a frame
    test::MemorySource source(std::move(bytes));
    auto extractor = FFMPEGExtractor::create(&source);
    ASSERT_TRUE(extractor);
    const auto [packets, result] = drain(extractor->getTrack(0));
    EXPECT_GT(packets, 10);
    // A file that breaks off inside a frame must look to the player like a song that ended, not
    // like an error.
    EXPECT_EQ(result, MediaSource::kEndOfStream);
}

TEST(FFMPEGExtractorTest, StoppedSourceCancelsTheRead) {
    test::MemorySource source(test::readFileBytes(generatedMedia("tagged.mp3")));
    auto extractor = FFMPEGExtractor::create(&source);
    ASSERT_TRUE(extractor);
    // Stopped only after create() has succeeded, so the cancellation is seen by the packet reads
    // and not by the opening.
    source.stop();
    // Starts as kOk so that the loop is entered. The limit of 1000 reads makes a cancellation that
    // never comes fail the check below instead of hanging the test.
    int result = MediaSource::kOk;
    // What the I/O buffer already holds still comes out first.
    for (int i = 0; i < 1000 && result == MediaSource::kOk; ++i) {
        std::unique_ptr<MediaBuffer> buffer;
        result = extractor->getTrack(0)->read(&buffer, nullptr);
    }
    // A result of its own lets the caller tell a stop from the natural end of the song.
    EXPECT_EQ(result, MediaSource::kCancelled);
}

TEST(FFMPEGExtractorTest, ReadRejectsBadArguments) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("tone.wav").c_str());
    ASSERT_TRUE(extractor);
    EXPECT_EQ(extractor->getTrack(0)->read(nullptr, nullptr), MediaSource::kError);
    EXPECT_EQ(extractor->getTrack(-1), nullptr);
    // Without a list to fill the answer is -1, which cannot be mistaken for a count of zero
    // packets.
    EXPECT_EQ(extractor->readPackets(nullptr, 0), -1);
}

// Turns a timestamp in the track's time base into milliseconds. Multiplying before dividing keeps
// the precision in whole numbers: with a base of 1/14112000, a pts of 70560000 gives 70560000 *
// 1000 * 1 / 14112000 = 5000. The starting values 0 and 1 give 0, not a division by zero, if the
// keys leave them untouched.
std::int64_t packetMs(const MediaBuffer& buffer, MediaSource* track) {
    std::int32_t num = 0, den = 1;
    track->getMetaData()->findInt32(MetaKey::kTimeBaseNum, &num);
    track->getMetaData()->findInt32(MetaKey::kTimeBaseDen, &den);
    return buffer.pts() * 1000 * num / den;
}

// A song downloading into a real cache stream, read through the media
// engine's stream source: a read of a part that has not arrived waits for
// the test, which plays the download, to write it.
class Download {
public:
    explicit Download(const std::filesystem::path& song)
        : song_(test::readFileBytes(song)), stream_(dir_ / song.filename(), size()), source_(stream_.player()) {
        // EXPECT and not ASSERT, because a fatal assertion returns from its function with a value
        // a constructor cannot give.
        EXPECT_EQ(source_.open(), 0);
    }

    std::int64_t size() const { return static_cast<std::int64_t>(song_.size()); }
    StreamDataSource& source() { return source_; }
    std::vector<test::CacheStream::Request> requests() { return stream_.requests(); }

    void arrive(std::int64_t offset, std::int64_t length) const {
        // Both ends are clamped to the song, so callers may ask for more than there is. In a song
        // of 100000 bytes, offset 90000 with length 16384 writes the last 10000 bytes, and an
        // offset past the end writes nothing.
        const std::int64_t from = std::min(offset, size());
        stream_.put(from, std::span(song_).subspan(static_cast<std::size_t>(from),
                                                   static_cast<std::size_t>(std::min(length, size() - from))));
    }

    /// Runs `work` on a thread of its own and, until it is done, answers
    /// each request the player makes as the download would: with the next
    /// piece of the song from the offset asked for.
    template <typename Work>
    auto serving(Work work) {
        // The async policy is needed: a deferred task would never become ready while polled and
        // would only run inside get().
        auto done = std::async(std::launch::async, work);
        // Counts the requests already answered, so each poll serves only the new ones. It starts
        // at zero in each call, so a later call first writes the earlier pieces again, with the
        // same bytes.
        std::size_t answered = 0;
        const bool finished = test::waitUntil([&] {
            const auto made = stream_.requests();
            for (; answered < made.size(); ++answered) arrive(made[answered].first, kPiece);
            // A wait of zero seconds only looks at the state, which leaves this thread free to go
            // on answering requests.
            return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        if (!finished) {
            ADD_FAILURE() << "the player did not finish with the data it asked for";
            // Stopping the source is meant to release a read that still waits for data; otherwise
            // get() below would block with nobody left to answer.
            source_.stop();
        }
        return done.get();
    }

private:
    static constexpr std::int64_t kPiece = 16384;

    // The order of these members matters. The stream is built from the folder and, through size(),
    // from the song's bytes, and the source is built from the stream's player. Destruction runs
    // the other way, so the folder goes last.
    test::TempDir dir_;
    const test::Bytes song_;
    test::CacheStream stream_;
    StreamDataSource source_;
};

// A song many reads long, so that a download can miss a part of it that
// the extractor's reads do not reach.
class FFMPEGExtractorDownloadTest : public ::testing::Test {
protected:
    static std::filesystem::path song() { return test::generatedMedia("long.mp3"); }
};

TEST_F(FFMPEGExtractorDownloadTest, SeeksByTimeInLocalAndDownloadedInput) {
    FileDataSource file(song().c_str());
    ASSERT_EQ(file.open(), 0);
    Download complete(song());
    complete.arrive(0, complete.size());
    // Still downloading, but the part the seek lands in has arrived.
    Download arrived(song());
    // The first half and the last quarter are present, which leaves a gap from 1/2 to 3/4 of the
    // song.
    arrived.arrive(0, arrived.size() / 2);
    // The length reaches past the end on purpose; arrive() cuts it down to the last quarter.
    arrived.arrive(arrived.size() * 3 / 4, arrived.size());
    const auto create = [](DataSource* source) { return FFMPEGExtractor::create(source); };
    // Only the partial download is opened through serving(), since opening it may ask for bytes in
    // the gap, and someone has to supply them.
    std::unique_ptr<FFMPEGExtractor> extractors[] = {create(&file), create(&complete.source()),
                                                     arrived.serving([&] { return create(&arrived.source()); })};
    for (auto& extractor : extractors) {
        ASSERT_TRUE(extractor);
        MediaSource* track = extractor->getTrack(0);
        const ReadOptions seek(5000, ReadOptions::kSeekTo);
        std::unique_ptr<MediaBuffer> buffer;
        // Read without serving(), so a seek that needed missing data would have nobody to answer
        // it. The target has to lie in a part that has arrived.
        ASSERT_EQ(track->read(&buffer, &seek), MediaSource::kOk);
        EXPECT_EQ(extractor->seekMode(), SeekMode::kByTime);
        // A seek lands on a packet boundary, so the time is close to the target but seldom equal
        // to it.
        EXPECT_NEAR(packetMs(*buffer, track), 5000, 60);
        // Zero marks a packet reached by a time seek, whose own timestamp can be used; after a
        // byte seek this field holds the target instead.
        EXPECT_EQ(buffer->seekPos(), 0);
    }
    EXPECT_EQ(complete.source().getStreamStatus(), 1);
    EXPECT_EQ(arrived.source().getStreamStatus(), 0) << "the part the reads did not reach is still missing";
}

TEST_F(FFMPEGExtractorDownloadTest, SeekIntoTheMissingPartOfADownloadGoesByBytesForGood) {
    Download download(song());
    const std::int64_t present = download.size() / 4;
    download.arrive(0, present);
    auto extractor = download.serving([&] { return FFMPEGExtractor::create(&download.source()); });
    ASSERT_TRUE(extractor);
    std::int64_t durationMs = 0;
    ASSERT_TRUE(extractor->getMetaData()->findInt64(MetaKey::kDuration, &durationMs));
    MediaSource* track = extractor->getTrack(0);
    // The order matters: 20000 lands in the missing part and switches to bytes, and 1000 then
    // lands in the part that has arrived but must stay with bytes.
    for (const std::int64_t target : {20000, 1000}) {
        SCOPED_TRACE(target);
        // Taken before the seek, so that made[asked] below is the first request the seek caused.
        const std::size_t asked = download.requests().size();
        const ReadOptions seek(target, ReadOptions::kSeekTo);
        std::unique_ptr<MediaBuffer> buffer;
        ASSERT_EQ(download.serving([&] { return track->read(&buffer, &seek); }), MediaSource::kOk);
        EXPECT_EQ(extractor->seekMode(), SeekMode::kByBytes);
        EXPECT_EQ(buffer->seekPos(), target);
        ASSERT_EQ(download.serving([&] { return track->read(&buffer, nullptr); }), MediaSource::kOk);
        // The packets that follow a byte seek carry the target too, not just the first one.
        EXPECT_EQ(buffer->seekPos(), target);
        const auto made = download.requests();
        // The time is mapped to a byte in proportion. For a song of 960000 bytes and 60000 ms,
        // 20000 ms maps to byte 320000, past the 240000 present, so the seek must ask for it. 1000
        // ms maps to byte 16000, which has already arrived.
        const std::int64_t byte = target * download.size() / durationMs;
        if (byte >= present) {
            ASSERT_GT(made.size(), asked) << "the seek waited for the part it lands in";
            // The request may be off by a thousandth of the song, which is 960 bytes in a song of
            // 960000.
            EXPECT_NEAR(made[asked].first, byte, download.size() / 1000)
                << "and asked for it at the byte its time maps to";
        } else {
            EXPECT_EQ(made.size(), asked) << "what has arrived is read without asking";
        }
    }
}

TEST(FFMPEGExtractorTest, SeekModeDecisionRules) {
    EXPECT_FALSE(codecAllowsByteSeek("ape"));
    EXPECT_TRUE(codecAllowsByteSeek("mp3"));
    // An unknown codec does not rule out a byte seek.
    EXPECT_TRUE(codecAllowsByteSeek(nullptr));

    test::TempDir dir;
    test::CacheStream stream(dir / "song.mp3", 100000);
    // Only the first 1000 of 100000 bytes are present, so the source counts as a download with a
    // missing part.
    stream.put(0, 1000);
    StreamDataSource partial(stream.player());
    ASSERT_EQ(partial.open(), 0);
    struct Case {
        bool allowed;
        const char* codec;
        std::int64_t durationUs;
        std::int64_t seekMs;
        SeekMode expected;
    };
    // The first case is the only one that goes by bytes. The others each change one thing: the
    // codec, the permission, a duration of zero, which leaves nothing to map time with, and a
    // target at 50 ms, which maps to byte 500, inside the 1000 already present.
    for (const Case& c :
         {Case{true, "mp3", 10000000, 5000, SeekMode::kByBytes}, Case{true, "ape", 10000000, 5000, SeekMode::kByTime},
          Case{false, "mp3", 10000000, 5000, SeekMode::kByTime}, Case{true, "mp3", 0, 5000, SeekMode::kByTime},
          Case{true, "mp3", 10000000, 50, SeekMode::kByTime}}) {
        const SeekDecision decision = decideSeekMode(c.allowed, c.codec, &partial, c.durationUs, c.seekMs);
        EXPECT_EQ(decision.mode, c.expected) << c.codec << " " << c.seekMs;
        if (decision.mode == SeekMode::kByBytes) {
            // 100000 bytes over 10000000 microseconds, or 10000 ms, make 10 bytes per millisecond.
            EXPECT_DOUBLE_EQ(decision.bytesPerMs, 10.0);
        }
    }
    // With no source there is no download to look at, so the seek goes by time.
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
    // The first listing ran to the end of the file, so this call also shows that the extractor can
    // go back and list again from a later point.
    EXPECT_GT(extractor->readPackets(&tail, 1000), 0);
    EXPECT_LT(tail.size(), all.size());
    // A first timestamp above zero shows that the list starts at the seek target and not at the
    // beginning.
    EXPECT_GT(tail.front().pts, 0);
    extractor->freePackets(&tail);
    EXPECT_TRUE(tail.empty());
}

TEST(FFMPEGExtractorTest, HttpOptionsRefuseControlCharacters) {
    EXPECT_TRUE((HttpOptions{"X-Plimo-Test: yes", "http://127.0.0.1:8080"}.isValid()));
    // A tab is a control character too, but HTTP allows it inside a header value, so it has to
    // pass.
    EXPECT_TRUE((HttpOptions{"X-Tab:\tyes", ""}.isValid()));
    // A line break would end the header and start a second one, X-B, which the caller did not pass
    // as a header of its own.
    EXPECT_FALSE((HttpOptions{"X-A: 1\r\nX-B: 2", ""}.isValid()));
    EXPECT_FALSE((HttpOptions{"X-A: 1\n", ""}.isValid()));
    EXPECT_FALSE((HttpOptions{"", "http://proxy\r\n"}.isValid()));
    // The file is local and readable, so the refusal can only come from the options, even though
    // no HTTP is used to open it.
    EXPECT_EQ(FFMPEGExtractor::create(generatedMedia("tone.wav").c_str(), HttpOptions{"X-A: 1\r\nX-B: 2", ""}),
              nullptr);
    EXPECT_EQ(FFMPEGExtractor::lastOpenResult(), AVERROR(EINVAL));
}

TEST(FFMPEGExtractorTest, TrackUrlIsBounded) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("tone.wav").c_str());
    ASSERT_TRUE(extractor);
    MediaSource* track = extractor->getTrack(0);
    // Tests the limit from both sides: the longest length allowed is taken, and one character more
    // is refused.
    EXPECT_TRUE(track->setUrl(std::string(MediaSource::kMaxUrlLength, 'a').c_str()));
    EXPECT_FALSE(track->setUrl(std::string(MediaSource::kMaxUrlLength + 1, 'b').c_str()));
    // A refused URL leaves the earlier one in place instead of storing a shortened copy.
    EXPECT_EQ(std::string(track->getUrl()), std::string(MediaSource::kMaxUrlLength, 'a'));
}

// The playlist and the server are made once for the suite, as running ffmpeg for each test would
// be slow. The ffmpeg program has to be installed where it can be run by name.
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
        // The server goes first, because it serves a folder that lies inside the temporary one.
        delete server_;
        delete dir_;
    }

    // Null until set up, so that the teardown still works when an assertion ends the setup early;
    // deleting null does nothing.
    static inline test::TempDir* dir_ = nullptr;
    static inline test::LoopbackHttpServer* server_ = nullptr;
};

TEST_F(HlsTest, PlaylistOverHttpIsNamedHlsAndSendsTheExtraHeader) {
    // The server's log is shared by the tests of this suite, so each sends a value of its own to
    // find its own requests.
    const HttpOptions http{"X-Plimo-Test: by-path", ""};
    auto extractor = FFMPEGExtractor::create(server_->url("list.m3u8").c_str(), http);
    ASSERT_TRUE(extractor);
    EXPECT_EQ(cstring(extractor->getMetaData(), MetaKey::kMime), "hls");
    const auto [packets, result] = drain(firstAudioTrack(*extractor));
    // Three seconds at 44100 Hz in AAC frames of 1024 samples make about 129 packets. Two of the
    // one-second segments would give only about 86, so passing 100 takes all three.
    EXPECT_GT(packets, 100);
    EXPECT_EQ(result, MediaSource::kEndOfStream);
    EXPECT_NE(server_->headerLog().find("by-path\n"), std::string::npos);
}

TEST_F(HlsTest, PlaylistFromADataSourceFetchesSegmentsWithTheHeader) {
    // The playlist's bytes come from memory, and its URL is given along with them because the
    // segment names in it are relative and need a base.
    test::MemorySource playlist(test::readFileBytes(*dir_ / "site" / "list.m3u8"), server_->url("list.m3u8").c_str());
    auto extractor = FFMPEGExtractor::create(&playlist, HttpOptions{"X-Plimo-Test: by-source", ""});
    ASSERT_TRUE(extractor);
    EXPECT_EQ(cstring(extractor->getMetaData(), MetaKey::kMime), "hls");
    EXPECT_GT(drain(firstAudioTrack(*extractor)).first, 100);
    // The source itself delivers the playlist, so this header in the log shows that the options
    // reach the requests for the segments as well.
    EXPECT_NE(server_->headerLog().find("by-source\n"), std::string::npos);
}

}  // namespace
}  // namespace PlimoPlayer
