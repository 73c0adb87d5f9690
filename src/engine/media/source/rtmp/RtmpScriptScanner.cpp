/*
 * Walks the FLV tags in each buffer of a stream and picks the service's values out of the script
 * tags by fixed offsets, without parsing AMF in general. The scan steps from tag to tag, stores a
 * timestamp itself and hands a text chunk to takeChunk, which checks it, adds its payload to text_
 * and notifies the listener once the last chunk is in. The two text families share text_ and
 * expectedChunk_, so one message is assembled at a time. Both fields outlive a buffer, so the
 * chunks of a message may come in separate calls.
 */
#include "engine/media/source/rtmp/RtmpScriptScanner.h"

#include "engine/core/EngineLog.h"
#include "engine/record/Listener.h"
#include "engine/record/Report.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>

namespace PlimoPlayer {

// The two message families differ only in their key and their lines.
struct RtmpChunkLines {
    bool quilmany;
    // These four go to engineLog as formats: the first three must take two ints and notify one
    // string, as takeChunk passes them.
    const char* tooLong;
    const char* noTotal;
    const char* wrongIndex;
    const char* notify;
};

namespace {

constexpr int kScriptTag = 18;
constexpr int kSmallestScriptTag = 28;
// 41 is 28 plus the 13 bytes skipped for an "onMetaData" name, so the same minimum is left for
// what follows it.
constexpr int kSmallestMetaDataTag = 41;
constexpr int kTagOverhead = 15;  // 11 bytes of tag header, 4 of previous tag size
constexpr int kMetaDataSkip = 13;
// Chunks number their parts with one digit each: "3 1 payload".
constexpr int kMaxChunks = 9;
constexpr int kPayloadStart = 4;

std::uint32_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

double bigEndianDouble(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return std::bit_cast<double>(value);
}

// Reads "TOTAL INDEX" as "%d %d" would; false unless both are there.
bool readNumbers(const std::string& chunk, int* total, int* index) {
    const char* at = chunk.c_str();
    const char* const end = at + std::strlen(at);
    for (int* number : {total, index}) {
        while (at < end && std::isspace(static_cast<unsigned char>(*at))) ++at;
        const auto [next, error] = std::from_chars(at, end, *number);
        if (error != std::errc()) return false;
        at = next;
    }
    return true;
}

const RtmpChunkLines kQuilmanyLines{
    true, "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany strlen:%d > %d break!\n\n",
    "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany not find total:%d  tempPacketIndex:%d "
    "break!\n\n",
    "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany curIndex:%d != %d break!\n\n",
    "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read notify metadata %s\n\n"};

const RtmpChunkLines kPtsLines{
    false, "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata pts strlen:%d > %d break!\n\n",
    "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata pts not find total:%d  tempPacketIndex:%d "
    "break!\n\n",
    "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata pts curIndex:%d != %d break!\n\n",
    "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource pts notify metadata %s\n\n"};

}  // namespace

void RtmpScriptScanner::scan(const std::uint8_t* data, int length, Listener* listener) {
    if (data == nullptr || length <= 0) return;
    const std::int64_t n = length;
    const auto has = [n](std::int64_t offset, std::int64_t count) { return offset >= 0 && offset + count <= n; };
    const auto spells = [&](std::int64_t offset, const char* word) {
        const auto size = static_cast<std::int64_t>(std::strlen(word));
        return has(offset, size) && std::memcmp(data + offset, word, size) == 0;
    };

    std::int64_t p = 0;
    if (!firstReadDone_) {
        firstReadDone_ = true;
        if (!has(5, 4)) return;
        const std::uint32_t offset = bigEndian(data + 5, 4);
        engineLog("DEBUG[PlimoPlayer/RTMP]:ldp test totalsize is %d ,headlength is %d\n\n", length,
                  static_cast<int>(offset));
        // The 4 bytes of the first previous-tag-size field follow the header: with the usual
        // header length of 9, the first tag starts at 13. Later buffers are read from byte 0, so
        // they are taken to begin with a tag.
        p = static_cast<std::int64_t>(offset) + 4;
    }

    while (p < n) {
        if (!has(p, 4)) return;
        const int type = data[p] & 0x1f;
        const auto size = static_cast<std::int64_t>(bigEndian(data + p + 1, 3));
        engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read type is %d,datalength is %d,readlen is %d\n\n", type,
                  static_cast<int>(size), length);
        // The body ends at p + size + 11. A script tag whose body reaches the end of the buffer or
        // passes it is skipped, and the step below then leaves the loop. That step is at least 15
        // bytes, so even a size of 0 moves on.
        if (type != kScriptTag || size < kSmallestScriptTag || p + size + 11 >= n) {
            p += size + kTagOverhead;
            continue;
        }

        std::int64_t k = 0;
        if (spells(p + 14, "onMetaData") && size >= kSmallestMetaDataTag) {
            engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find onMetaData %d\n\n", static_cast<int>(size));
            k = kMetaDataSkip;
        }
        if (!spells(p + 14 + k, "myscriptdata") && has(p + 14 + k, 3)) {
            const std::uint8_t* name = data + p + 14 + k;
            engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read not find myscriptdata %c %c %c\n\n", name[0],
                      name[1], name[2]);
        }

        // The 11-byte tag header and 3 bytes of type and length put the name at 14; the 12 letters
        // of "myscriptdata" end at 26, and 3 more bytes lead to the key at 29. Past the key comes
        // one type byte, then the value: after an 8-letter key, a double at q + 9, or a 2-byte
        // text length there and the text at q + 11. For "pts" the length and text lie 5 bytes
        // earlier.
        const std::int64_t q = p + 29 + k;
        if ((spells(q, "velanpts") || spells(q, "Quilmpts")) && has(q + 9, 8)) {
            // A NaN fails both comparisons below, so it too leaves the earlier timestamp in place.
            const double value = bigEndianDouble(data + q + 9);
            // Out of range, the truncation would be undefined; such a value is no timestamp.
            if (value > -2147483648.0 && value < 2147483648.0) accompanyPts_ = static_cast<int>(value);
            engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find Quilmpts %f\n\n", value);
        } else if (spells(q, "Quilmany") && has(q + 9, 2)) {
            engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany!\n");
            takeChunk(data, n, q + 11, static_cast<int>(bigEndian(data + q + 9, 2)), kQuilmanyLines, listener);
        } else if (spells(q, "pts") && has(q + 4, 2)) {
            engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata pts!\n");
            takeChunk(data, n, q + 6, static_cast<int>(bigEndian(data + q + 4, 2)), kPtsLines, listener);
        }
        // librtmp delivers several tags in one buffer at the start of a
        // stream: the next chunk of a message may follow in the same buffer.
        p += size + kTagOverhead;
    }
}

void RtmpScriptScanner::takeChunk(const std::uint8_t* data, std::int64_t length, std::int64_t start, int chunkLength,
                                  const RtmpChunkLines& lines, Listener* listener) {
    // The lower bound keeps the append from position 4 inside the string; a chunk of exactly 4
    // bytes is accepted and adds no text.
    if (length - start < chunkLength || chunkLength > kMaxChunkLength || chunkLength < kPayloadStart) {
        engineLog(lines.tooLong, chunkLength, static_cast<int>(start + chunkLength));
        dropMessage();
        return;
    }
    // A string of its own, so the numbers read from it always end.
    const std::string chunk(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(chunkLength));
    if (lines.quilmany) {
        engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany strlen:%d JsonStr:%s \n\n",
                  chunkLength, chunk.c_str());
    }
    int total = 0;
    int index = 0;
    if (!readNumbers(chunk, &total, &index) || total < 1 || total > kMaxChunks || index < 1 || index > total) {
        engineLog(lines.noTotal, total, index);
        dropMessage();
        return;
    }
    // With chunk 3 awaited, a repeated "3 2 abc" is dropped together with the text so far, while
    // "3 1 abc" clears that text, is stored as a first part and leaves chunk 2 awaited.
    if (index != expectedChunk_) {
        engineLog(lines.wrongIndex, index, expectedChunk_);
        dropMessage();
        // A first chunk out of turn begins the next message.
        if (index != 1) return;
    }
    text_.append(chunk, kPayloadStart);
    ++expectedChunk_;
    if (index == total) {
        if (listener != nullptr) {
            engineLog(lines.notify, text_.c_str());
            const Report report = Report::of(StateReport::StreamData);
            // text_ is cleared right after this call, so the pointer holds the message only while
            // the listener runs.
            listener->messageChangedWithData(report.msg, report.ext1, report.ext2, text_.data(),
                                             static_cast<int>(text_.size()));
        }
        dropMessage();
    } else if (lines.quilmany) {
        engineLog("DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read notify metadata %p %d != %d break\n\n",
                  static_cast<void*>(listener), index, total);
    }
}

void RtmpScriptScanner::dropMessage() {
    text_.clear();
    expectedChunk_ = 1;
}

}  // namespace PlimoPlayer
