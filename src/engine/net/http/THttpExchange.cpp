/*
 * Runs the HTTP traffic of one connection in both directions. Received bytes collect in received_,
 * chunked ones by way of decoder_, and Process turns them into a message or streams them to the
 * attached reply. Requests go from staging_ through Commit, and a handler's answer goes through
 * replyQueue_, until PullLocked readies both for the sender. mutex_ guards these queues past
 * staging_ and the reply counters, and is free whenever a handler or the wake hook is called. A
 * served request passes through Process, BindResponder and FinishReplyIfDone before the next one
 * is read.
 */
#include "engine/net/http/THttpExchange.h"

#include "engine/net/common/StringFormat.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/http/HttpMessageBody.h"
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/http/Redirect.h"
#include "engine/net/http/THttpResponseHead.h"
#include "engine/net/http/THttpResponseOperator.h"
#include "engine/net/http/THttpStreamReply.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace communicate::detail {

namespace {

// OnData takes its length as 32 bits, so one piece may not be larger.
constexpr std::size_t kMaxPiece = std::numeric_limits<std::int32_t>::max();
// The queued bytes counted against the reply window, capped so that the
// window minus them stays within 32 bits however much a handler queued.
constexpr std::size_t kMaxCountedQueue = kMaxPiece / 2;

}  // namespace

THttpExchange::~THttpExchange() {
    // The operator was given a pointer to this exchange, and a handler may still hold a reference
    // to it. Unbinding cuts that link before the exchange goes away.
    if (operator_) {
        operator_->Unbind();
        operator_->Release();
    }
    if (reply_) reply_->Release();
    if (responder_) responder_->Release();
}

void THttpExchange::SetTexts(std::string hostText, std::string addressText) {
    hostText_ = std::move(hostText);
    addressText_ = std::move(addressText);
    // An empty address is remembered as unresolved, which makes End report 10 instead of 9.
    unresolved_ = addressText_.empty();
}

void THttpExchange::AttachReply(THttpStreamReply* reply) {
    // Taking the new reference first keeps the object alive when the same reply is attached again.
    if (reply) reply->AddRef();
    if (reply_) reply_->Release();
    reply_ = reply;
    bodyReceived_ = 0;
    pending_ = 0;
}

// The reference held here passes to the caller, so there is no Release.
THttpStreamReply* THttpExchange::DetachReply() {
    THttpStreamReply* const reply = reply_;
    reply_ = nullptr;
    pending_ = 0;
    return reply;
}

std::int32_t THttpExchange::QueueRequest(THttpRequestHead& head) {
    if (reply_ && reply_->GetRangeOffset() != -1) {
        const std::int64_t offset = reply_->GetRangeOffset();
        const std::int64_t length = reply_->GetRangeLength();
        // The end of a range is inclusive: offset 100 with length 50 gives "bytes=100-149", and
        // length -1 gives "bytes=100-".
        const std::string range = length == -1 ? common::StringFormat("bytes=%lld-", static_cast<long long>(offset))
                                               : common::StringFormat("bytes=%lld-%lld", static_cast<long long>(offset),
                                                                      static_cast<long long>(offset + length - 1));
        head.Apply({{"Range", range}});
    }
    // The head only reaches staging_ here and is not sent before Commit. On failure the state
    // stays as it was.
    if (!head.Serialise(staging_)) return -1;
    state_ = kRequestQueued;
    return 0;
}

void THttpExchange::QueueRaw(const std::uint8_t* data, std::size_t length) { staging_.Append(data, length); }

void THttpExchange::Commit() {
    const std::lock_guard lock(mutex_);
    queued_.MoveAppend(staging_);
}

// The caller holds mutex_. With bytes, a file and more bytes queued, the first bytes go to
// outgoing_, the file to outgoingFile_, and the rest waits until Sent has used up the file.
void THttpExchange::PullLocked() {
    if (!queued_.Empty()) outgoing_.MoveAppend(queued_);
    // Bytes never overtake a span queued before them.
    while (!outgoingFile_.valid() && !replyQueue_.Empty()) {
        if (replyQueue_.FrontIsFile()) {
            outgoingFile_ = replyQueue_.TakeFrontFile();
        } else {
            replyQueue_.MoveFrontBytes(outgoing_);
        }
    }
}

bool THttpExchange::NextToSend(const std::uint8_t*& data, std::size_t& length) {
    const std::lock_guard lock(mutex_);
    PullLocked();
    // The pointer is used after the lock is gone. Handlers add to replyQueue_ only; outgoing_
    // changes just in PullLocked and Sent, so the pointer holds until the sender calls one of
    // these again.
    data = outgoing_.Data();
    length = outgoing_.Size();
    return length > 0;
}

bool THttpExchange::SpanFollows() {
    const std::lock_guard lock(mutex_);
    return outgoingFile_.valid();
}

bool THttpExchange::NextFileToSend(int& file, std::int64_t& offset, std::size_t& length) {
    const std::lock_guard lock(mutex_);
    PullLocked();
    // Bytes in outgoing_ were queued before the span and must be sent first.
    if (!outgoing_.Empty() || !outgoingFile_.valid()) return false;
    file = outgoingFile_.descriptor();
    offset = outgoingFile_.offset;
    length = static_cast<std::size_t>(outgoingFile_.length);
    return true;
}

void THttpExchange::Sent(std::size_t count) {
    const std::lock_guard lock(mutex_);
    // The count belongs to whichever source was offered last, so it must be reported before the
    // next pull. A span of 1000 bytes with 400 sent goes on at offset + 400 with 600 left; at 0 it
    // is reset, which lets PullLocked take the next entry.
    if (!outgoing_.Empty()) {
        outgoing_.Erase(0, count);
        return;
    }
    outgoingFile_.offset += static_cast<std::int64_t>(count);
    outgoingFile_.length -= static_cast<std::int64_t>(count);
    if (outgoingFile_.length <= 0) outgoingFile_ = {};
}

bool THttpExchange::HasOutgoing() {
    const std::lock_guard lock(mutex_);
    // Also true while an accepted request still owes reply bytes, even with nothing queued;
    // HasQueuedReply looks at the queues alone.
    return !outgoing_.Empty() || outgoingFile_.valid() || !queued_.Empty() || ReplyPendingLocked();
}

bool THttpExchange::HasQueuedReply() {
    const std::lock_guard lock(mutex_);
    return !outgoing_.Empty() || outgoingFile_.valid() || !queued_.Empty() || !replyQueue_.Empty();
}

bool THttpExchange::AskForMoreReply() {
    if (!responder_) return false;
    {
        const std::lock_guard lock(mutex_);
        // Open means that the head is queued and the body is not complete; a chunked reply stays
        // open until its end is written.
        const bool open = written_ >= 0 && (declaredLength_ < 0 || written_ < declaredLength_);
        if (!open || !replyQueue_.Empty() || !outgoing_.Empty() || outgoingFile_.valid()) return false;
    }
    // Called without the lock, since the handler may write at once and the write takes mutex_.
    responder_->OnDrained(id_);
    return true;
}

bool THttpExchange::ReplyPendingLocked() const {
    if (!replyQueue_.Empty()) return true;
    // A chunked reply (declared -1) is open until its end is written.
    return responder_ && (written_ < 0 || declaredLength_ < 0 || written_ < declaredLength_);
}

std::span<std::uint8_t> THttpExchange::ReceiveSpace(std::size_t count) {
    // While a chunked body is read, raw bytes go to the decoder and reach received_ only once
    // decoded.
    return decoder_ ? decoder_->FeedSpace(count) : received_.AppendSpace(count);
}

void THttpExchange::ReceivedInPlace(std::size_t length) {
    if (decoder_) {
        decoder_->CommitFeed(length);
    } else {
        received_.Commit(length);
    }
}

void THttpExchange::Received(const std::uint8_t* data, std::size_t length) {
    // A length of 0 stands for the end of the peer's stream.
    if (length == 0) {
        closeAfter_ = true;
        return;
    }
    std::memcpy(ReceiveSpace(length).data(), data, length);
    ReceivedInPlace(length);
}

// A positive lastRead means the link is still open, 0 that it ended and a negative value that it
// failed. True is returned only when out holds a message; false means either that more input is
// needed or that abort_ is set.
bool THttpExchange::Process(std::int64_t lastRead, THttpMessage& out) {
    if (abort_) return false;
    if (IsDoneAndClosing()) {
        // Nothing after a message that closes the connection is read as the
        // next one: it is dropped until the peer closes its side too.
        received_.Erase(0, received_.Size());
        if (lastRead <= 0) abort_ = true;
        return false;
    }
    // Bytes of a following request wait in received_ until FinishReplyIfDone clears requestOpen_.
    if (requestOpen_) {
        // A peer that keeps sending while its reply is written gets no more
        // room than one request may take.
        if (received_.Size() > kMaxHeldRequest) abort_ = true;
        return false;
    }
    if (!head_.IsComplete()) {
        const std::int32_t result = head_.Feed(received_.Bytes());
        // The hook sees an odd status even though it makes the head malformed.
        if (head_.IsComplete() && statusHook_ && head_.GetStatus() > THttpHead::kMaxStatus) {
            statusHook_(head_.GetStatus());
        }
        // A head that still needs bytes when none will come is given up like a malformed one.
        if (result == -1 || (result == 1 && lastRead < 1)) abort_ = true;
        if (result != 0) return false;
    }
    // The head stays at the front of received_ until the message is complete, so body data starts
    // at headSize in all steps below.
    const std::size_t headSize = head_.GetHeadSize();
    // DecodeChunks stores a length when it ends. The test for a negative one keeps a second
    // decoder from being made for the same body.
    if (head_.IsChunked() && head_.GetContentLength() < 0 && !decoder_) {
        decoder_ = std::make_unique<TChunkedDecoder>();
        decoder_->Feed(received_.Bytes().subspan(headSize));
        received_.Erase(headSize, received_.Size());
    }
    if (decoder_) {
        DecodeChunks();
        // A chunked body the peer cut short is a broken transfer, not a
        // complete body.
        if (decoder_ && lastRead == 0) lastRead = -1;
    }
    // So is a body that ends before its declared length.
    const std::int64_t available = bodyReceived_ + static_cast<std::int64_t>(received_.Size() - headSize - pending_);
    // Pending bytes are already part of bodyReceived_ and still lie in received_, hence the
    // subtraction above. With 100 declared, 60 counted, 20 of them pending, and 30 new bytes, 90
    // are available, so an ended link has cut the body short.
    const bool cutShort =
        lastRead <= 0 && !decoder_ && head_.GetContentLength() >= 0 && available < head_.GetContentLength();
    if (cutShort && head_.GetKind() != THttpHead::kResponse) {
        // A request cut short is no request to answer.
        abort_ = true;
        return false;
    }
    // An end of 0 becomes -1, so that the reply hears of a failure and not of a complete body.
    if (cutShort) lastRead = std::min<std::int64_t>(lastRead, -1);
    // A redirect is not streamed: its body is buffered and the message goes to the caller, with
    // the reply still attached.
    if (head_.GetKind() == THttpHead::kResponse && reply_ && !IsRedirect(head_.GetStatus(), head_.GetLocation())) {
        streaming_ = true;
    }
    if (streaming_ && reply_ && !Stream(lastRead)) return false;
    if (abort_) return false;

    if (head_.GetContentLength() < 0) {
        // Without a length only an orderly end of the link completes the body; a failed link does
        // not.
        if (lastRead != 0) {
            if (!streaming_ && received_.Size() - headSize > kMaxBufferedBody) abort_ = true;
            return false;
        }
        head_.SetContentLength(streaming_ ? bodyReceived_ : static_cast<std::int64_t>(received_.Size() - headSize));
    }
    if (!streaming_ && head_.GetContentLength() > static_cast<std::int64_t>(kMaxBufferedBody)) {
        abort_ = true;
        return false;
    }
    // The declared size will not be reached by a body cut short, so all that came is taken.
    const std::size_t messageSize = cutShort ? received_.Size() : static_cast<std::size_t>(head_.GetMessageSize());
    if (!streaming_ && received_.Size() < messageSize) return false;

    bool inOrder = true;
    if (head_.GetKind() == THttpHead::kResponse) {
        state_ = kFinished;
    } else {
        // A request is expected only on a fresh exchange or after a finished one; otherwise the
        // message is marked invalid.
        inOrder = state_ == kNew || state_ == kFinished;
        state_ = kRequestReceived;
        requestOpen_ = true;
        // Handlers may answer from other threads, and QueueReplyHead reads these two fields under
        // the same lock.
        const std::lock_guard lock(mutex_);
        requestKeepAlive_ = head_.GetKeepAlive();
        headOnly_ = head_.IsHeadRequest();
    }
    if (head_.GetKeepAlive() == 0) closeAfter_ = true;
    HttpMessageBody body;
    if (streaming_) {
        // The body has already gone to the reply, so only the head is left to remove; what follows
        // starts the next message.
        received_.Erase(0, headSize);
    } else {
        body = TakeMessageBody(head_, received_.Bytes().subspan(headSize, messageSize - headSize));
        received_.Erase(0, messageSize);
    }
    FillMessage(out);
    out.frameKind = body.kind;
    out.valid = inOrder && body.valid && !cutShort;
    out.body = std::move(body.bytes);
    // The head of a request is kept, as BindResponder still reads host, path and headers from it;
    // FinishReplyIfDone resets it.
    if (head_.GetKind() == THttpHead::kResponse) ResetIncoming();
    return true;
}

void THttpExchange::DecodeChunks() {
    for (;;) {
        std::uint8_t piece[kDecodePiece];
        std::size_t length = sizeof piece;
        const std::int32_t result = decoder_->Decode(piece, length);
        received_.Append(piece, length);
        if (result != TChunkedDecoder::kMore) {
            // Finished or malformed: what was decoded is the whole body, and
            // the undecoded rest starts the next message.
            const std::int64_t total = decoder_->GetDecodedTotal();
            // The total was read first because TakeRest clears it. The rest lands behind the
            // decoded body, and the stored length marks where one ends and the other starts.
            received_.Append(decoder_->TakeRest());
            decoder_.reset();
            head_.SetContentLength(total);
            return;
        }
        // A piece that is not full means the input ran out; after a full one more may be waiting.
        if (length < sizeof piece) return;
    }
}

// Announces the head once, counts the new body bytes and passes them on. True means that the reply
// is over and released, so Process may complete the message.
bool THttpExchange::Stream(std::int64_t lastRead) {
    if (reply_->IsNewResponse()) {
        const std::int32_t limit =
            reply_->OnResponse(id_, 0, head_.GetStatus(), head_.GetContentLength(), head_.GetTotalLength(),
                               head_.GetHeaders(), {hostText_, addressText_});
        // A reply that refuses the response has said how it ends; it hears
        // nothing more, not even the end of the link.
        if (limit == -1) {
            abort_ = true;
            ReleaseReply();
            return false;
        }
    }
    const std::size_t headSize = head_.GetHeadSize();
    const std::int64_t contentLength = head_.GetContentLength();
    std::size_t take = received_.Size() - headSize - pending_;
    // Bytes beyond the declared length belong to the next message: with length 100, 80 counted and
    // 50 new bytes, 20 are taken.
    if (contentLength >= 0) take = std::min<std::size_t>(take, static_cast<std::size_t>(contentLength - bodyReceived_));
    bodyReceived_ += static_cast<std::int64_t>(take);
    // From status 300 up the body is counted and dropped, and the reply is released without any
    // OnData.
    const bool success = head_.GetStatus() < 300;
    if (success) {
        pending_ += take;
    } else {
        received_.Erase(headSize, take);
    }
    if (contentLength < 0 && lastRead == 0) {
        head_.SetContentLength(bodyReceived_);
        if (head_.GetTotalLength() < 0) head_.SetTotalLength(bodyReceived_);
    }
    const bool all = head_.GetContentLength() >= 0 && bodyReceived_ >= head_.GetContentLength();
    if (success) {
        Deliver(all ? 0 : lastRead);
    } else if (all || lastRead <= 0) {
        ReleaseReply();
    }
    return reply_ == nullptr;
}

// Passes pending bytes to the reply in pieces; open has the meaning of lastRead, with 0 for a
// complete body. The reply steers the pieces by its limit: -1 refuses more, a positive value sets
// the piece size, and 0 takes what is there.
void THttpExchange::Deliver(std::int64_t open) {
    const std::size_t headSize = head_.GetHeadSize();
    const std::int64_t contentLength = head_.GetContentLength();
    // The body offset of the oldest pending byte: 500 received with 200 pending gives 300.
    const std::int64_t first = bodyReceived_ - static_cast<std::int64_t>(pending_);
    std::int32_t limit = reply_->GetRecvLimit();
    std::size_t done = 0;
    while (done < pending_ && limit != -1) {
        const std::size_t rest = pending_ - done;
        const std::int64_t offset = first + static_cast<std::int64_t>(done);
        std::size_t count = 0;
        if (limit > 0) {
            // While the link is open only full pieces go out. With limit 4096 and 10000 bytes
            // pending, two pieces are passed on and 1808 bytes wait.
            if (rest < static_cast<std::size_t>(limit) && open > 0) break;
            count = std::min(rest, static_cast<std::size_t>(limit));
        } else {
            // Past kBatchAfter a small rest is held back, which spares the reply many tiny calls.
            if (open > 0 && rest <= kBatchHold && offset > kBatchAfter) break;
            count = std::min(rest, kMaxPiece);
        }
        // In place: the piece is handed over where it lies in the receive
        // buffer.
        limit = reply_->OnData(offset, received_.Data() + headSize + done, static_cast<std::int32_t>(count),
                               contentLength, id_);
        done += count;
    }
    if (limit == -1) {
        abort_ = true;
        done = pending_;
    }
    // Erased only after the loop, because the pieces point into received_.
    received_.Erase(headSize, done);
    pending_ -= done;
    // The end is told by a call without data: length 0 for a complete body, -1 for a broken one.
    // The loop held nothing back in this case, so bodyReceived_ is the right offset.
    if (open <= 0 && limit != -1) {
        reply_->OnData(bodyReceived_, nullptr, static_cast<std::int32_t>(std::max<std::int64_t>(open, -1)),
                       contentLength, id_);
        ReleaseReply();
    }
}

void THttpExchange::ReleaseReply() {
    // Undelivered bytes are removed too, so that they are not taken for the start of the next
    // message.
    if (pending_ > 0) received_.Erase(head_.GetHeadSize(), pending_);
    pending_ = 0;
    if (reply_) reply_->Release();
    reply_ = nullptr;
}

void THttpExchange::ResetIncoming() {
    head_.Reset();
    streaming_ = false;
    bodyReceived_ = 0;
    pending_ = 0;
}

void THttpExchange::FillMessage(THttpMessage& out) const {
    out.status = head_.GetStatus();
    out.kind = head_.GetKind();
    out.host = head_.GetHost();
    out.path = head_.GetPath();
    out.location = head_.GetLocation();
    out.versionIndex = head_.GetVersionIndex();
    out.keepAlive = head_.GetKeepAlive();
    out.hostText = hostText_;
    out.addressText = addressText_;
}

void THttpExchange::End(THttpMessage& out) {
    out.hostText = hostText_;
    out.addressText = addressText_;
    if (head_.IsComplete()) FillMessage(out);
    // A reply still attached is told of the failure: through OnResponse when it has seen no
    // response yet, else through OnData with length -1 at the first byte it did not get.
    if (!reply_) return;
    if (reply_->IsNewResponse()) {
        reply_->OnResponse(id_, unresolved_ ? 10 : 9, head_.GetStatus(), head_.GetContentLength(),
                           head_.GetTotalLength(), {}, {hostText_, addressText_});
    } else {
        reply_->OnData(bodyReceived_ - static_cast<std::int64_t>(pending_), nullptr, -1, head_.GetContentLength(), id_);
    }
    ReleaseReply();
}

// Offers the received request to a processor. A refusal undoes the binding and returns false,
// after which another processor may be tried; null answers 404 with an empty body.
bool THttpExchange::BindResponder(HttpResponseProcessor* processor) {
    if (state_ != kRequestReceived || responder_ || operator_) return false;
    {
        const std::lock_guard lock(mutex_);
        if (written_ != -1) return false;
    }
    if (!processor) {
        SendReplyHead(404, 0, {});
        return true;
    }
    processor->AddRef();
    responder_ = processor;
    auto* const bound = new THttpResponseOperator(this);
    bound->AddRef();
    if (processor->OnRequest(id_, head_.GetHost(), head_.GetPath(), head_.GetHeaders(), bound)) {
        operator_ = bound;
        return true;
    }
    // The handler may have kept a reference to the operator although it refused, so the operator
    // must lose its link to this exchange.
    bound->Unbind();
    bound->Release();
    responder_ = nullptr;
    processor->Release();
    return false;
}

bool THttpExchange::FinishReplyIfDone() {
    if (state_ != kRequestReceived) return false;
    {
        const std::lock_guard lock(mutex_);
        // Counters alone are not enough, as written_ grows when bytes are queued and not when they
        // are sent. An aborted body passes too, since its counter is set beyond the declared
        // length.
        const bool done = replyQueue_.Empty() && outgoing_.Empty() && !outgoingFile_.valid() && written_ >= 0 &&
                          declaredLength_ >= 0 && written_ >= declaredLength_;
        if (!done) return false;
    }
    // Unbinding takes the operator's mutex, which comes before ours.
    if (operator_) {
        operator_->Unbind();
        operator_->Release();
        operator_ = nullptr;
    }
    if (responder_) responder_->Release();
    responder_ = nullptr;
    {
        const std::lock_guard lock(mutex_);
        declaredLength_ = -1;
        // -1 means that no reply head is queued yet; BindResponder and QueueReplyHead both depend
        // on it for the next request.
        written_ = -1;
        headOnly_ = false;
    }
    state_ = kFinished;
    requestOpen_ = false;
    ResetIncoming();
    return true;
}

// The reference to the responder passes to the caller, who has to release it. The operator is
// unbound first, so late writes no longer reach this exchange.
HttpResponseProcessor* THttpExchange::TakeResponder() {
    if (operator_) {
        operator_->Unbind();
        operator_->Release();
        operator_ = nullptr;
    }
    HttpResponseProcessor* const responder = responder_;
    responder_ = nullptr;
    return responder;
}

bool THttpExchange::SendReplyHead(std::int32_t status, std::int64_t contentLength, const HeaderList& headers) {
    if (!QueueReplyHead(status, contentLength, headers)) return false;
    // The hook runs after QueueReplyHead has given up the lock and only when it succeeded; the two
    // body writers below keep the same order.
    if (replyWake_) replyWake_();
    return true;
}

bool THttpExchange::QueueReplyHead(std::int32_t status, std::int64_t contentLength, const HeaderList& headers) {
    const std::lock_guard lock(mutex_);
    // Only one head is accepted per request.
    if (written_ != -1) return false;
    THttpResponseHead head;
    head.versionIndex = 1;
    head.status = status;
    head.reason = ReasonPhrase(status);
    head.contentLength = contentLength < 0 ? -1 : contentLength;
    head.Apply(headers);
    declaredLength_ = contentLength < 0 ? -1 : contentLength;
    if (declaredLength_ == -1) head.Apply({{"Transfer-Encoding", "chunked"}});
    // The handler's own connection header wins over this default.
    if (requestKeepAlive_ == 1 && head.connection.empty()) head.connection = "keep-alive";
    // A reply that says it closes the connection does so once it is out.
    if (EqualsNoCase(head.connection, "close")) closeAfter_ = true;
    TStreamBuffer serialised;
    if (!head.Serialise(serialised)) return false;
    replyQueue_.Append(serialised.Data(), serialised.Size());
    // Set only once the head is queued: if serialising fails, the counter stays at -1 and body
    // writes are still refused.
    written_ = 0;
    // A HEAD is answered with what a GET's head says and ends there.
    if (headOnly_) declaredLength_ = 0;
    return true;
}

std::int32_t THttpExchange::GetReplyWritable() {
    const std::lock_guard lock(mutex_);
    // Bytes that PullLocked has moved to outgoing_ no longer count. With a window of 128 KiB and
    // 150 KiB queued the answer is -22 KiB.
    return kReplyWindow - static_cast<std::int32_t>(std::min(replyQueue_.Size(), kMaxCountedQueue));
}

bool THttpExchange::WriteReplyBody(const std::uint8_t* data, std::int32_t length) {
    if (!QueueReplyBody(data, length)) return false;
    if (replyWake_) replyWake_();
    return true;
}

bool THttpExchange::QueueReplyBody(const std::uint8_t* data, std::int32_t length) {
    const std::lock_guard lock(mutex_);
    if (written_ < 0 || headOnly_) return false;
    const bool chunked = declaredLength_ == -1;
    if (length > 0) {
        if (chunked) {
            TStreamBuffer chunk;
            AppendChunk(chunk, data, static_cast<std::size_t>(length));
            replyQueue_.Append(chunk.Data(), chunk.Size());
        } else {
            replyQueue_.Append(data, static_cast<std::size_t>(length));
        }
        // Counts body bytes only, without the chunk framing.
        written_ += length;
    } else if (chunked) {
        if (length == 0) {
            TStreamBuffer last;
            AppendLastChunk(last);
            replyQueue_.Append(last.Data(), last.Size());
        }
        // Fixing the length at what was written closes the reply: after 300 bytes it becomes 300,
        // and FinishReplyIfDone sees it as complete once the queue is out.
        declaredLength_ = written_;
    } else if (length < 0 && written_ < declaredLength_) {
        // One past the declared length marks the body as over: with 1000 declared and 400 written
        // the counter becomes 1001. A length of 0 changes nothing here, as a declared body ends by
        // reaching its count.
        written_ = declaredLength_ + 1;
    }
    // A reader of an aborted body would wait for bytes that never come:
    // closing the connection once the queue is out tells it the body broke.
    if (length < 0) closeAfter_ = true;
    return true;
}

bool THttpExchange::WriteReplyFile(plat::FileSpan span) {
    if (!QueueReplyFile(std::move(span))) return false;
    if (replyWake_) replyWake_();
    return true;
}

bool THttpExchange::QueueReplyFile(plat::FileSpan span) {
    const std::lock_guard lock(mutex_);
    // A chunked body would need its framing around the span; only bodies of
    // a declared length are sent from files.
    if (written_ < 0 || headOnly_ || declaredLength_ < 0 || !span.valid() || span.length <= 0) return false;
    // The length is read before the span is moved away, and counts in full although the file is
    // sent later.
    written_ += span.length;
    replyQueue_.Append(std::move(span));
    return true;
}

}  // namespace communicate::detail
