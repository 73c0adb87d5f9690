/*
 * Checks the tag reader against an independent one: generated media files are described by ffprobe
 * as JSON, and the fields of the record are compared with that description. Further tests drive
 * the two entry points, by path and by open data source, with input they must refuse, a title too
 * long for its field and a source that gives no audio. The tests start from
 * AudioTagRecord::empty(), so a field that was left alone can be told from one that was filled.
 */
#include "library/files/AudioTag.h"

#include "engine/media/source/FileDataSource.h"
#include "support/GeneratedMedia.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <string>

namespace {

// What ffprobe says of a file: its container and first audio stream.
struct ProbedTags {
    nlohmann::json format;
    nlohmann::json audio;

    // The file's keys are lower-cased before the comparison, so TITLE matches "title", but the
    // name passed in must already be lower case. A missing tags object or key gives an empty
    // string, which is also what an unfilled text field of the record holds.
    std::string tag(std::string name) const {
        if (!format.contains("tags")) return {};
        for (const auto& [key, value] : format["tags"].items()) {
            std::string lower = key;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower == name) return value.get<std::string>();
        }
        return {};
    }
    // ffprobe writes these numbers as JSON strings, such as "48000", hence the conversion from
    // text. An absent key counts as 0.
    std::int64_t number(const nlohmann::json& part, const char* key) const {
        return part.contains(key) ? std::stoll(part[key].get<std::string>()) : 0;
    }
};

ProbedTags probeTags(const std::filesystem::path& file) {
    const auto result =
        test::runProcess({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", file.string()});
    const auto json = nlohmann::json::parse(result.output);
    // The audio part starts as a null value and stays so when no audio stream is found.
    ProbedTags probed{json["format"], {}};
    for (const auto& stream : json["streams"]) {
        // Stops at the first audio stream; embedded cover art is listed by ffprobe as a video
        // stream and is passed over.
        if (stream["codec_type"] == "audio") {
            probed.audio = stream;
            break;
        }
    }
    return probed;
}

class AudioTagFiles : public testing::TestWithParam<const char*> {};

TEST_P(AudioTagFiles, ReadsWhatFfprobeReads) {
    const auto& file = test::generatedMedia(GetParam());
    const ProbedTags probed = probeTags(file);
    AudioTagRecord record = AudioTagRecord::empty();
    ASSERT_EQ(readAudioTag(file.c_str(), &record), kAudioTagOK);

    // The album artist wins over the artist when the file carries both.
    const std::string albumArtist = probed.tag("album_artist");
    EXPECT_EQ(record.artist, albumArtist.empty() ? probed.tag("artist") : albumArtist);
    EXPECT_EQ(record.title, probed.tag("title"));
    EXPECT_EQ(record.album, probed.tag("album"));
    EXPECT_EQ(record.genre, probed.tag("genre"));
    EXPECT_EQ(record.rights, probed.tag("copyright"));
    EXPECT_STREQ(record.reserved, "");
    // ffprobe gives seconds as decimal text and the record holds milliseconds, so "2.005" is
    // compared as 2005, with 1 ms allowed for rounding.
    const double seconds = std::stod(probed.format["duration"].get<std::string>());
    EXPECT_NEAR(static_cast<double>(record.duration), seconds * 1000, 1);
    EXPECT_EQ(record.bitRate, probed.number(probed.format, "bit_rate"));
    EXPECT_EQ(record.sampleRate, probed.number(probed.audio, "sample_rate"));
    EXPECT_EQ(record.channels, probed.audio["channels"].get<int>());
    // Only shows that the -1 of an empty record was replaced; the format itself is not compared
    // with ffprobe's.
    EXPECT_GE(record.sampleFormat, 0);
}

INSTANTIATE_TEST_SUITE_P(Generated, AudioTagFiles, testing::Values("tagged.mp3", "tagged.flac", "tagged.wav"));

TEST(AudioTag, RefusesWhatIsNoAudioFile) {
    test::TempDir dir;
    const auto empty = dir / "empty.mp3";
    std::ofstream(empty).close();
    const auto text = dir / "notes.mp3";
    std::ofstream(text) << "these are words, not sound\n";
    const auto pipe = dir / "pipe.mp3";
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it like a plain file would hang this test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    AudioTagRecord record = AudioTagRecord::empty();
    EXPECT_EQ(readAudioTag(nullptr, &record), kAudioTagNoFile);
    // The same file with a valid record gives kAudioTagNoExtractor below, so here it is the null
    // record that decides the answer.
    EXPECT_EQ(readAudioTag(text.c_str(), nullptr), kAudioTagNoFile);
    EXPECT_EQ(readAudioTag((dir / "missing.mp3").c_str(), &record), kAudioTagNoFile);
    EXPECT_EQ(readAudioTag(dir.path().c_str(), &record), kAudioTagNoFile);
    EXPECT_EQ(readAudioTag(empty.c_str(), &record), kAudioTagNoFile);
    EXPECT_EQ(readAudioTag(pipe.c_str(), &record), kAudioTagNoFile);  // and does not wait for a writer
    EXPECT_EQ(readAudioTag(text.c_str(), &record), kAudioTagNoExtractor);
    // Nothing was read into the record on the way.
    EXPECT_EQ(record.sampleFormat, -1);
    EXPECT_STREQ(record.title, "");
}

TEST(AudioTag, CopiesAtMost255BytesOfAText) {
    test::TempDir dir;
    const auto file = dir / "long-title.mp3";
    // One byte per character, so the 300 bytes are cut to the first 255 without splitting a
    // character.
    const std::string title(300, 't');
    ASSERT_EQ(test::runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.2",
                                "-c:a", "libmp3lame", "-metadata", "title=" + title, file.string()})
                  .exitCode,
              0);
    AudioTagRecord record = AudioTagRecord::empty();
    ASSERT_EQ(readAudioTag(file.c_str(), &record), kAudioTagOK);
    EXPECT_EQ(std::string(record.title), title.substr(0, 255));
    EXPECT_STREQ(record.artist, "");  // a missing key leaves the field alone
}

TEST(AudioTag, ReadsFromAnOpenDataSource) {
    const auto& file = test::generatedMedia("tagged.flac");
    PlimoPlayer::FileDataSource source(file.c_str());
    // The test opens the source before handing it over and closes it itself afterwards.
    ASSERT_EQ(source.open(), 0);
    AudioTagRecord fromSource = AudioTagRecord::empty();
    ASSERT_EQ(readAudioTagFromSource(&source, &fromSource), kAudioTagOK);
    AudioTagRecord fromPath = AudioTagRecord::empty();
    ASSERT_EQ(readAudioTag(file.c_str(), &fromPath), kAudioTagOK);
    EXPECT_STREQ(fromSource.title, fromPath.title);
    EXPECT_STREQ(fromSource.artist, fromPath.artist);
    EXPECT_EQ(fromSource.duration, fromPath.duration);
    // Fixed values as well as the comparison with the path reader, so that two equally wrong
    // answers do not pass.
    EXPECT_EQ(fromSource.sampleRate, 48000);
    EXPECT_EQ(fromSource.channels, 2);
    EXPECT_EQ(fromSource.sampleFormat, fromPath.sampleFormat);
    source.close();

    AudioTagRecord none = AudioTagRecord::empty();
    EXPECT_EQ(readAudioTagFromSource(nullptr, &none), kAudioTagNoFile);
}

TEST(AudioTag, ADataSourceWithoutAudioIsIncomplete) {
    PlimoPlayer::FileDataSource source(test::generatedMedia("video.mp4").c_str());
    ASSERT_EQ(source.open(), 0);
    AudioTagRecord record = AudioTagRecord::empty();
    EXPECT_EQ(readAudioTagFromSource(&source, &record), kAudioTagIncomplete);
    // The sample rate is still 0, which marks the record as unusable even though the source itself
    // could be opened.
    EXPECT_EQ(record.sampleRate, 0);
    source.close();
}

}  // namespace
