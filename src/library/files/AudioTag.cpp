/*
 * Fills an `AudioTagRecord` with the tags and audio numbers that the engine's extractor finds,
 * from a path or from a data source. Both readers check their arguments, create an extractor, copy
 * its texts and duration, then the audio numbers, and let `completeness` pick the result. The
 * record is written only once an extractor exists, so the two earlier failures leave it untouched.
 */
#include "library/files/AudioTag.h"

#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/media/extractor/MediaSource.h"
#include "engine/record/MetaData.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

using PlimoPlayer::FFMPEGExtractor;
using PlimoPlayer::MetaData;
namespace MetaKey = PlimoPlayer::MetaKey;

namespace {

// `unique_ptr` calls this for a non-null pointer only, so a failed `fopen` never reaches `fclose`.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Gives -1 for a failure and 0 for an empty file; `readAudioTag` turns both away with one `<= 0`
// test.
long fileLength(const char* path) {
    // Only plain files: a folder opens but has no length, and opening a
    // pipe waits for a writer.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return -1;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    return std::ftell(file.get());
}

void copyText(const MetaData& metaData, std::uint32_t key, char (&field)[AudioTagRecord::kTextSize]) {
    const char* text = nullptr;
    if (!metaData.findCString(key, &text) || text == nullptr) return;
    // Writes 255 bytes and never the last one: a 300-byte text fills bytes 0 to 254, and byte 255
    // must already be zero to end it.
    std::strncpy(field, text, AudioTagRecord::kTextSize - 1);
}

void copyTexts(const MetaData& metaData, AudioTagRecord* record) {
    copyText(metaData, MetaKey::kArtist, record->artist);
    copyText(metaData, MetaKey::kTitle, record->title);
    copyText(metaData, MetaKey::kAlbum, record->album);
    copyText(metaData, MetaKey::kGenre, record->genre);
    copyText(metaData, MetaKey::kRights, record->rights);
}

void copyAudioNumbers(const MetaData& metaData, AudioTagRecord* record) {
    metaData.findInt32(MetaKey::kBitRate, &record->bitRate);
    metaData.findInt32(MetaKey::kSampleRate, &record->sampleRate);
    metaData.findInt32(MetaKey::kChannelCount, &record->channels);
    metaData.findInt32(MetaKey::kSampleFormat, &record->sampleFormat);
}

int completeness(const AudioTagRecord& record) {
    // Format code 0 counts as known, hence `>= 0`; 44100 Hz with 2 channels and format -1 is
    // incomplete. Bit rate and duration play no part.
    return record.sampleRate > 0 && record.channels > 0 && record.sampleFormat >= 0 ? kAudioTagOK : kAudioTagIncomplete;
}

}  // namespace

AudioTagRecord AudioTagRecord::empty() {
    AudioTagRecord record{};
    record.sampleFormat = -1;
    return record;
}

int readAudioTag(const char* path, AudioTagRecord* record) {
    if (path == nullptr || record == nullptr || fileLength(path) <= 0) return kAudioTagNoFile;
    const auto extractor = FFMPEGExtractor::create(path);
    if (!extractor) return kAudioTagNoExtractor;
    const MetaData& metaData = *extractor->getMetaData();
    copyTexts(metaData, record);
    metaData.findInt64(MetaKey::kDuration, &record->duration);
    copyAudioNumbers(metaData, record);
    return completeness(*record);
}

int readAudioTagFromSource(PlimoPlayer::DataSource* source, AudioTagRecord* record) {
    if (source == nullptr || record == nullptr) return kAudioTagNoFile;
    const auto extractor = FFMPEGExtractor::create(source);
    if (!extractor) return kAudioTagNoExtractor;
    const MetaData& container = *extractor->getMetaData();
    copyTexts(container, record);
    container.findInt64(MetaKey::kDuration, &record->duration);
    for (int index = 0; index < extractor->countTracks(); ++index) {
        PlimoPlayer::MediaSource* const track = extractor->getTrack(index);
        if (track == nullptr || track->getType() != PlimoPlayer::MediaSource::kAudio) continue;
        copyAudioNumbers(*track->getMetaData(), record);
        // The first audio track settles the result, even when its numbers are incomplete; later
        // tracks are not tried.
        return completeness(*record);
    }
    return kAudioTagIncomplete;
}
