#pragma once

#include "engine/net/http/HeaderList.h"
#include "engine/net/http/TChunkedDecoder.h"
#include "engine/net/http/THttpHead.h"
#include "engine/net/http/THttpMessage.h"
#include "engine/net/http/THttpRequestHead.h"
#include "engine/net/http/TReplyQueue.h"
#include "engine/net/http/TStreamBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace communicate {
class HttpResponseProcessor;
class THttpStreamReply;
}  // namespace communicate

namespace communicate::detail {

class THttpResponseOperator;

/// The HTTP state of one TCP connection of the HTTP client. On a connection
/// the client opened it writes the request and feeds the response body to a
/// stream reply, in pieces of the reply's receive limit, straight from the
/// receive buffer. On an accepted connection it parses the request, binds it
/// to a local handler and queues the reply the handler writes.
///
/// Thread contract: every call runs on the client's worker thread, except
/// the reply writing that `THttpResponseOperator` forwards from handler
/// threads (`SendReplyHead`, `GetReplyWritable`, `WriteReplyBody`). The
/// exchange mutex guards what those share with the worker: the queued
/// buffer, the reply queue and the reply counters. Callbacks into replies
/// and processors run without the exchange mutex held.
class THttpExchange {
public:
    enum State : std::int32_t { kNew = 0, kRequestQueued = 1, kRequestReceived = 2, kFinished = 3 };
    /// How much a handler may keep queued on one connection.
    static constexpr std::int32_t kReplyWindow = 131072;
    static constexpr std::size_t kDecodePiece = 4096;
    // A reply with limit 0 is called for every read until this much of the
    // body has passed; after that, reads up to the hold size wait for more.
    static constexpr std::int64_t kBatchAfter = 20580;
    static constexpr std::size_t kBatchHold = 10239;
    /// A message that is not streamed to a reply is kept whole in memory;
    /// a larger one aborts the exchange.
    static constexpr std::size_t kMaxBufferedBody = 8 * 1024 * 1024;
    /// What an accepted connection may hold unread while a reply is open:
    /// the most one request may take.
    static constexpr std::size_t kMaxHeldRequest = THttpHead::kMaxHeadSize + kMaxBufferedBody;

    explicit THttpExchange(std::int64_t id) : id_(id) {}
    ~THttpExchange();
    THttpExchange(const THttpExchange&) = delete;
    THttpExchange& operator=(const THttpExchange&) = delete;

    /// The empty address text marks a host that did not resolve.
    void SetTexts(std::string hostText, std::string addressText);
    void SetStatusHook(std::function<void(std::int32_t)> hook) { statusHook_ = std::move(hook); }
    /// Called (from the writing thread) after reply bytes were queued, so the
    /// sender does not wait for its next tick.
    void SetReplyWake(std::function<void()> wake) { replyWake_ = std::move(wake); }

    /// Takes a reference to the reply (or none) for the next response.
    void AttachReply(THttpStreamReply* reply);
    /// Hands the attached reply, with its reference, to the caller (for a
    /// redirect, which the client follows with the same reply).
    THttpStreamReply* DetachReply();
    /// Adds the reply's range, writes the head into the staging buffer; -1
    /// when the head cannot be written.
    std::int32_t QueueRequest(THttpRequestHead& head);
    void QueueRaw(const std::uint8_t* data, std::size_t length);
    /// Makes the staged bytes available to the sender.
    void Commit();

    /// The bytes to send next; false when there are none or a file span
    /// comes first.
    bool NextToSend(const std::uint8_t*& data, std::size_t& length);
    /// A file span waits behind the bytes `NextToSend` gave.
    bool SpanFollows();
    /// The file span to send next, when no bytes come before it.
    bool NextFileToSend(int& file, std::int64_t& offset, std::size_t& length);
    /// Takes `count` sent bytes off the front, bytes or span.
    void Sent(std::size_t count);
    bool HasOutgoing();
    /// Something written waits to be sent.
    bool HasQueuedReply();
    /// Once all of an open reply went out: asks its handler for more, on the
    /// sending thread, so the next piece follows the socket at once. True
    /// when the handler was asked.
    bool AskForMoreReply();

    /// Room for the next read of up to `count` bytes, where the bytes are
    /// parsed from: a read lands there with no copy in between.
    std::span<std::uint8_t> ReceiveSpace(std::size_t count);
    /// Takes `length` bytes read into the last `ReceiveSpace`.
    void ReceivedInPlace(std::size_t length);
    /// Takes a copy of bytes read elsewhere; length 0 records that the peer
    /// closed its side.
    void Received(const std::uint8_t* data, std::size_t length);
    /// Runs after bytes arrived or the connection ended; `lastRead` > 0 while
    /// the connection delivers, 0 when the peer closed, < 0 on error. True
    /// when a message completed into `out`.
    bool Process(std::int64_t lastRead, THttpMessage& out);
    /// The final record of a link that ends; tells an attached reply how the
    /// transfer failed.
    void End(THttpMessage& out);

    /// Binds a received request to a handler, or answers 404 for none.
    /// False when no request waits for a reply.
    bool BindResponder(HttpResponseProcessor* processor);
    /// Ends the reply once all of it was handed to the socket: the operator
    /// goes inert and the connection may carry the next request. True when it
    /// ended now.
    bool FinishReplyIfDone();
    /// The handler still bound to an unfinished reply, with its reference;
    /// the exchange forgets it.
    HttpResponseProcessor* TakeResponder();

    // Reply writing, from `THttpResponseOperator`.
    bool SendReplyHead(std::int32_t status, std::int64_t contentLength, const HeaderList& headers);
    std::int32_t GetReplyWritable();
    bool WriteReplyBody(const std::uint8_t* data, std::int32_t length);
    bool WriteReplyFile(plat::FileSpan span);

    std::int64_t GetId() const { return id_; }
    const std::string& GetHostText() const { return hostText_; }
    std::int32_t GetState() const { return state_; }
    bool IsAborted() const { return abort_; }
    bool IsCloseAfter() const { return closeAfter_; }
    bool IsIdleAfterResponse() const { return state_ == kFinished && !closeAfter_; }
    bool IsDoneAndClosing() const { return state_ == kFinished && closeAfter_; }
    const THttpHead& GetHead() const { return head_; }

private:
    void DecodeChunks();
    /// False while the reply still waits for body bytes.
    bool Stream(std::int64_t lastRead);
    void Deliver(std::int64_t open);
    void ReleaseReply();
    void ResetIncoming();
    void FillMessage(THttpMessage& out) const;
    bool ReplyPendingLocked() const;
    bool QueueReplyHead(std::int32_t status, std::int64_t contentLength, const HeaderList& headers);
    bool QueueReplyBody(const std::uint8_t* data, std::int32_t length);
    bool QueueReplyFile(plat::FileSpan span);
    /// Moves what was queued to the front of what is sent.
    void PullLocked();

    const std::int64_t id_;
    std::string hostText_;
    std::string addressText_;
    bool unresolved_ = false;
    std::function<void(std::int32_t)> statusHook_;
    std::function<void()> replyWake_;

    TStreamBuffer received_;
    THttpHead head_;
    std::unique_ptr<TChunkedDecoder> decoder_;
    TStreamBuffer staging_;
    // What the sender works on: these bytes, then this span. Only the sending
    // thread changes them, under the mutex.
    TStreamBuffer outgoing_;
    plat::FileSpan outgoingFile_;
    // Read by the client's other threads when they look for a link to reuse.
    std::atomic<bool> closeAfter_{false};
    bool abort_ = false;
    std::atomic<std::int32_t> state_{kNew};
    // A received request was handed out and waits for its reply to finish.
    bool requestOpen_ = false;
    std::int32_t requestKeepAlive_ = 0;
    // The open request is a HEAD: its reply ends with the head. Guarded by
    // the mutex.
    bool headOnly_ = false;

    THttpStreamReply* reply_ = nullptr;
    // Body bytes counted for the reply; the last `pending_` of them are still
    // in the receive buffer right after the head.
    std::int64_t bodyReceived_ = 0;
    std::size_t pending_ = 0;
    // The current response feeds the reply (it is no redirect).
    bool streaming_ = false;

    HttpResponseProcessor* responder_ = nullptr;
    THttpResponseOperator* operator_ = nullptr;

    std::mutex mutex_;
    TStreamBuffer queued_;
    TReplyQueue replyQueue_;
    std::int64_t declaredLength_ = -1;
    std::int64_t written_ = -1;
};

}  // namespace communicate::detail
