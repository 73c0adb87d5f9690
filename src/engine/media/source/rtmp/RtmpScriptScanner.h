#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace PlimoPlayer {

class Listener;
struct RtmpChunkLines;

/// Watches the FLV bytes of an RTMP stream for the service's script-data
/// tags: an accompaniment timestamp ("Quilmpts" or "velanpts") and text
/// messages sent in numbered chunks ("Quilmany" or "pts"), each chunk
/// reading "TOTAL INDEX payload" with single-digit numbers. A message whose
/// last chunk arrives in order goes to the listener as
/// `messageChangedWithData` as a `StateReport::StreamData` report.
///
/// The bytes come from the peer: every read is checked against the buffer,
/// and a chunk must hold 4 to 512 bytes. Any inconsistency drops the
/// partial message; the bytes still go to the demuxer unchanged.
///
/// Thread contract: `scan` on one thread at a time (the source's reader);
/// `accompanyPts` from any thread.
class RtmpScriptScanner {
public:
    static constexpr int kMaxChunkLength = 512;

    /// Looks through one buffer that the stream delivered; the first buffer
    /// starts with the FLV header.
    void scan(const std::uint8_t* data, int length, Listener* listener);

    /// The last accompaniment timestamp, -1 before one arrived.
    int accompanyPts() const { return accompanyPts_.load(); }

private:
    void takeChunk(const std::uint8_t* data, std::int64_t length, std::int64_t start, int chunkLength,
                   const RtmpChunkLines& lines, Listener* listener);
    void dropMessage();

    bool firstReadDone_ = false;
    int expectedChunk_ = 1;
    std::string text_;
    std::atomic<int> accompanyPts_{-1};
};

}  // namespace PlimoPlayer
