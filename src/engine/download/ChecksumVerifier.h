#pragma once

#include "engine/download/stream/NetStreamBase.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "foundation/crypto/Md5.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

/// Checks a downloaded file against its expected MD5 digest while it
/// downloads: each step hashes what has arrived from the front, in 64 KiB
/// pieces, at most three per step, and the result compares once the task
/// says the download is finished. A failed read is tolerated once; after the
/// second the verifier stops and the result is -1.
///
/// Thread contract: any thread. Steps run on pool workers outside the engine
/// lock while the task resets it or asks for the result under that lock; the
/// verifier's own lock keeps each operation whole, so pieces are hashed in
/// order whoever steps. Lock order: the engine lock, this lock, the stream's.
class ChecksumVerifier {
public:
    static constexpr std::int32_t kPieceSize = 65536;

    /// `stream` (a reader stream, may be empty); `expectedHash` as 32
    /// hexadecimal digits in either case.
    ChecksumVerifier(StreamAutoPtr<NetStreamBase> stream, std::string expectedHash);

    /// Starts over on another stream (or none); the error count is kept.
    void Reset(StreamAutoPtr<NetStreamBase> stream);
    /// Hashes what is waiting; `final` takes a tail shorter than a piece too.
    /// True when more is waiting (the caller queues another step).
    bool Step(bool final);
    /// True when `Step(final)` would hash something now.
    bool Waiting(bool final) const;
    /// 1 match, 0 mismatch, -1 too many read errors, -2 no stream, -3 not
    /// all of the file hashed. Repeatable: the digest is taken from a copy.
    std::int32_t Result() const;
    /// Bytes hashed so far.
    std::int64_t Position() const;

private:
    /// Hashes one piece at the position; the count read (0 or less failed).
    /// Called with the lock held.
    std::int32_t HashPiece();

    mutable std::mutex mutex_;
    StreamAutoPtr<NetStreamBase> stream_;
    const std::string expectedHash_;
    std::vector<std::uint8_t> piece_;
    md5_context context_{};
    std::int64_t position_ = 0;
    std::int32_t errors_ = 0;
};

}  // namespace engine
