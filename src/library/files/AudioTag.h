#pragma once

#include <cstdint>

namespace PlimoPlayer {
class DataSource;
}

/// The tags and audio facts of a file as the engine reads them. The caller
/// zeroes the record and sets `sampleFormat` to -1 before reading; texts
/// keep at most 255 bytes, so the zeroing terminates them.
struct AudioTagRecord {
    static constexpr int kTextSize = 256;

    char artist[kTextSize];
    char title[kTextSize];
    char album[kTextSize];
    char genre[kTextSize];
    char reserved[kTextSize];  // never filled
    char rights[kTextSize];
    std::int64_t duration;    // milliseconds
    std::int32_t bitRate;     // bits per second
    std::int32_t sampleRate;  // Hz
    std::int32_t channels;
    std::int32_t sampleFormat;  // the decoder library's code, -1 unknown

    /// A record ready for reading: zeroed, sample format unknown.
    static AudioTagRecord empty();
};

/// Results of the readers.
enum AudioTagResult : int {
    kAudioTagOK = 0,
    /// A missing argument, or a file that cannot be opened or is empty.
    kAudioTagNoFile = 1,
    /// The engine cannot read the file; its last open result says why.
    kAudioTagNoExtractor = 2,
    /// Read, but without a sample rate, a channel count or a sample format.
    kAudioTagIncomplete = 3,
};

/// Reads the file's container metadata into `record`; a key the file lacks
/// leaves its field as it was. Threads: any.
int readAudioTag(const char* path, AudioTagRecord* record);

/// The same from a data source that its owner has opened: texts and duration
/// from the container, the audio numbers from the first audio track
/// (`kAudioTagIncomplete` without one). Threads: any.
int readAudioTagFromSource(PlimoPlayer::DataSource* source, AudioTagRecord* record);
