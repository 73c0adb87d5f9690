/*
 * Turns one player request into a head and a body, driven by what the source reports.
 * `SetFileSize` and `OnRangeReady` collect the size and the ready bytes, and either may send the
 * head. After that, repeated `SendMore` calls write the body piece by piece. `sent_` carries the
 * progress: -1 before the head, then the number of body bytes written, counted from the first
 * asked byte. A request ends when that count reaches the last byte, when a write is refused, or
 * through `Fail`.
 */
#include "engine/mvproxy/MVProxyRequest.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::int32_t kRangeNotSatisfiable = 416;
constexpr std::int32_t kBadGateway = 502;
constexpr std::int32_t kFound = 302;

}  // namespace

void SendRedirect(communicate::HttpResponseOperator& writer, const std::string& url) {
    writer.SendHead(kFound, 0, {{"Location", url}});
}

MVProxyRequest::MVProxyRequest(std::uint64_t id, MVSource& source, std::string redirect,
                               communicate::HttpResponseOperator* writer, std::int64_t start, std::int64_t end)
    : id_(id), source_(source), redirect_(std::move(redirect)), writer_(writer), start_(start), end_(end) {}

// An asked end wins over the file's size. An open range has -1 as its end and runs to the last
// byte: with a size of 1000 the result is 999.
std::int64_t MVProxyRequest::Last() const {
    if (end_ >= 0) return end_;
    return total_ > 0 ? total_ - 1 : -1;
}

void MVProxyRequest::SetFileSize(std::int64_t size) {
    if (size <= 0) return;
    total_ = size;
    SendHeadOnceSized();
}

void MVProxyRequest::OnRangeReady(std::int64_t offset, std::int64_t length) {
    ready_.Add(offset, length);
    SendHeadOnceSized();
}

// A head sent before the size is known would announce an empty body, so it
// waits. A range past the end is cut to the file or, when it starts past
// the end, refused.
void MVProxyRequest::SendHeadOnceSized() {
    // Both reports lead here, in either order and repeatedly, so these checks keep the head from
    // going out twice.
    if (sent_ != -1 || finished_ || total_ <= 0) return;
    if (start_ >= total_) {
        writer_->SendHead(kRangeNotSatisfiable, 0,
                          {{"Content-Range", "bytes */" + std::to_string(total_)}, {"Connection", "close"}});
        finished_ = true;
        return;
    }
    // `Last` prefers `end_`, so it has to be cut before the head is built. Bytes 900-1999 of a
    // 1000-byte file become "bytes 900-999/1000" with a length of 999 - 900 + 1 = 100.
    if (end_ >= total_) end_ = total_ - 1;
    communicate::HeaderList headers;
    if (start_ >= 0) {
        headers.emplace_back("Content-Range", "bytes " + std::to_string(start_) + "-" + std::to_string(Last()) + "/" +
                                                  std::to_string(total_));
    }
    headers.emplace_back("Content-Type", "application/octet-stream");
    headers.emplace_back("Accept-Range", "bytes");
    headers.emplace_back("Connection", "close");
    const bool ranged = start_ >= 0;
    if (!writer_->SendHead(ranged ? 206 : 200, ranged ? Last() - start_ + 1 : total_, headers)) {
        finished_ = true;
        return;
    }
    sent_ = 0;
}

// 0 means that everything went out, -1 that nothing can go yet. For bytes 100-999 with 400 sent,
// the position is 500; if 500-799 are ready, the result is min(300, 500) = 300.
std::int64_t MVProxyRequest::AvailableToSend() const {
    const std::int64_t last = Last();
    if (last < 0 || sent_ < 0) return -1;
    const std::int64_t position = First() + sent_;
    if (position == last + 1) return 0;
    const std::int64_t n = std::min(ready_.ContinuousLength(position), last + 1 - position);
    return n <= 0 ? -1 : n;
}

bool MVProxyRequest::SendMore(IFileRead& reader) {
    const std::int64_t n = AvailableToSend();
    if (n <= 0) return false;
    const std::int32_t writable = writer_->GetWritable();
    if (writable <= 0) return false;
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>({n, writable, kPiece}));
    const std::int64_t position = First() + sent_;
    // From the file where the stream keeps one: no copy passes through here.
    plat::FileSpan span = reader.Share(position, wanted);
    if (span.valid()) {
        // Kept before the span is moved away. Progress follows the span's own length, which is
        // what went out, and not `wanted`.
        const std::int64_t count = span.length;
        if (!writer_->WriteBodyFile(std::move(span))) {
            finished_ = true;
            return false;
        }
        sent_ += count;
        return true;
    }
    if (piece_.size() < static_cast<std::size_t>(wanted)) piece_.resize(static_cast<std::size_t>(wanted));
    const std::int32_t read = reader.Read(position, piece_.data(), wanted);
    // Nothing was written and `sent_` is unchanged, so a later call tries the same position again.
    if (read < 1) return false;
    if (!writer_->WriteBody(piece_.data(), read)) {
        // The connection is gone or its reply over: nothing more can go out.
        finished_ = true;
        return false;
    }
    sent_ += read;
    return true;
}

bool MVProxyRequest::IsFinished() const {
    if (finished_) return true;
    const std::int64_t last = Last();
    // `Last` can be known from the asked end before any head went out, hence the check of `sent_`.
    // Bytes 0-99 are finished at 100 sent: 0 + 100 == 99 + 1.
    return last >= 0 && sent_ >= 0 && First() + sent_ == last + 1;
}

void MVProxyRequest::Fail(std::int32_t status) {
    // A request answered already (a range past the end) has nothing to fail.
    if (finished_) return;
    // A head needs a size above 0, so a negative `total_` also means that no head has gone out and
    // a redirect is still possible.
    if ((total_ < 0 || sent_ == -1) && redirectAllowed_ && !redirect_.empty()) {
        SendRedirect(*writer_.get(), redirect_);
    } else if (sent_ == -1) {
        writer_->SendHead(status < 300 ? kBadGateway : status, 0, {});
    } else {
        writer_->WriteBody(nullptr, -1);
    }
    finished_ = true;
}
