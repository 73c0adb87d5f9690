/*
 * Feeds a growing stream through MD5 from the front, with `position_` marking both the bytes
 * hashed and the place of the next read. `Step` loops over `HashPiece`, and `Result` finishes the
 * digest once everything available has been hashed. `Reset` rewinds the position and the MD5 state
 * together, since one is meaningless without the other.
 */
#include "engine/download/ChecksumVerifier.h"

#include "engine/net/common/Hash.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"

#include <strings.h>

namespace engine {

namespace {

constexpr int kPiecesPerStep = 3;
constexpr std::int32_t kToleratedErrors = 1;

// What a step waits for: whole pieces, or at the end whatever is left.
std::int64_t Threshold(bool final) { return final ? 1 : ChecksumVerifier::kPieceSize; }

void LogLine(const std::string& line) { common::Log(line, "", 0); }

}  // namespace

ChecksumVerifier::ChecksumVerifier(StreamAutoPtr<NetStreamBase> stream, std::string expectedHash)
    : stream_(std::move(stream)), expectedHash_(std::move(expectedHash)), piece_(kPieceSize) {
    md5_init(context_);
}

void ChecksumVerifier::Reset(StreamAutoPtr<NetStreamBase> stream) {
    // The previous stream goes after unlocking: its last release may close it.
    StreamAutoPtr<NetStreamBase> previous = std::move(stream);
    std::lock_guard lock(mutex_);
    std::swap(stream_, previous);
    position_ = 0;
    md5_init(context_);
}

bool ChecksumVerifier::Waiting(bool final) const {
    std::lock_guard lock(mutex_);
    return errors_ <= kToleratedErrors && stream_ && position_ >= 0 &&
           stream_->GetAvailable(position_) >= Threshold(final);
}

bool ChecksumVerifier::Step(bool final) {
    std::lock_guard lock(mutex_);
    if (errors_ > kToleratedErrors || !stream_ || position_ < 0) return false;
    std::int64_t available = stream_->GetAvailable(position_);
    const std::int64_t threshold = Threshold(final);
    for (int pieces = 0; available >= threshold; ++pieces) {
        // With five whole pieces waiting, the first step hashes three and returns true; the next
        // hashes two and returns false.
        if (pieces == kPiecesPerStep) return true;
        const std::int32_t count = HashPiece();
        // A failed read also asks for another step, which retries at the same position. After a
        // second failure `errors_` is 2, and the next step returns false at the top.
        if (count <= 0) return true;
        available -= count;
    }
    return false;
}

std::int32_t ChecksumVerifier::HashPiece() {
    const std::int32_t count = stream_->Read(piece_.data(), kPieceSize, position_);
    if (count <= 0) {
        LogLine("calculate md5 error once");
        ++errors_;
        return count;
    }
    md5_update(context_, piece_.data(), static_cast<std::size_t>(count));
    position_ += count;
    return count;
}

std::int64_t ChecksumVerifier::Position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

std::int32_t ChecksumVerifier::Result() const {
    std::lock_guard lock(mutex_);
    if (errors_ > kToleratedErrors) {
        LogLine("get check sum result error: tolerant limit");
        return -1;
    }
    if (!stream_) {
        LogLine("get check sum result error: filestream or context is null");
        return -2;
    }
    // Bytes that arrived after the last step make the two differ, so a digest of only part of the
    // available data is never compared.
    if (stream_->GetAvailable(0) != position_) {
        LogLine("get check sum result error: not calculate all file content");
        return -3;
    }
    md5_context finishing = context_;
    md5_digest digest;
    md5_final(digest, finishing);
    const std::string computed = common::HashToHex(digest);
    const bool match = ::strcasecmp(computed.c_str(), expectedHash_.c_str()) == 0;
    LogLine(common::StringFormat("calhash:%s check sum:%s", computed.c_str(), match ? "success" : "failed"));
    return match ? 1 : 0;
}

}  // namespace engine
