#pragma once

#include "engine/net/http/HeaderList.h"
#include "engine/net/http/THttpStreamReply.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace plimo_p2p::detail {

class IDownloadDataReceiver;

/// Releases the slot's caller reference of a reply.
struct ReplyRelease {
    void operator()(communicate::THttpStreamReply* reply) const { reply->Release(); }
};
using ReplyPtr = std::unique_ptr<communicate::THttpStreamReply, ReplyRelease>;

/// One HTTP request slot of a file download: it fetches one range of
/// 1024-byte blocks at a time and turns the HTTP client's callbacks into
/// events on its owner, each data event a run of whole blocks from the
/// block it names (the file's last block may be short).
///
/// Thread contract: the owner's worker calls every member; the reply
/// callbacks run on the HTTP client's thread and reach the slot only through
/// a process-wide handle registry under one mutex. Unregistering (destructor,
/// `Abort`, `SetOwner(nullptr)`) makes callbacks of old replies find no slot.
class HttpSource {
public:
    static constexpr std::int32_t kBlockSize = 1024;
    /// The body is handed over in pieces of whole blocks: one event, copy
    /// and lock round per piece instead of per block. A piece waits until it
    /// is whole, so a server must send one within the time-out.
    static constexpr std::int32_t kPieceBlocks = 16;
    static constexpr std::int32_t kTimeoutMs = 6000;

    // Codes given with `OnHttpResponse` besides HTTP statuses.
    static constexpr std::int32_t kCodeResolveFailed = 2;
    static constexpr std::int32_t kCodeFailed = 3;
    static constexpr std::int32_t kCodeWrongTotal = 8;
    static constexpr std::int32_t kCodeCutShort = 12;
    static constexpr std::int32_t kCodeRedirectFailed = 13;

    HttpSource(std::int32_t id, std::uint64_t fileSize);
    ~HttpSource();
    HttpSource(const HttpSource&) = delete;
    HttpSource& operator=(const HttpSource&) = delete;

    std::int32_t GetId() const { return id_; }
    bool IsIdle() const { return rangeStart_ == -1; }
    bool SetRange(std::int32_t start, std::int32_t count, bool toEnd);
    bool GetRange(std::int32_t& start, std::int32_t& count) const;
    bool GetRemaining(std::int32_t& next, std::int32_t& left) const;
    /// Null while idle or without blocks to fetch.
    ReplyPtr CreateReply();
    /// Moves the progress on only for the next expected block of the range.
    void OnBlockDone(std::int32_t block);
    void Reset();
    void ResetIfStart(std::int32_t block);
    void Abort();
    void SetOwner(IDownloadDataReceiver* owner);
    void SwapHeaders(communicate::HeaderList& headers);
    std::int32_t GetUrlIndex() const { return urlIndex_; }
    void SetUrlIndex(std::int32_t index) { urlIndex_ = index; }
    std::pair<std::string, std::string> GetUrls() const { return {url_, host_}; }
    void SetUrls(const std::string& url, const std::string& host);
    std::uint32_t GetLastActivity() const { return lastActivity_; }
    std::int32_t GetTimeout() const { return timeout_; }

    /// A registry cell: its address is a reply's user pointer.
    struct Handle;

private:
    friend struct HttpSourceCallbacks;

    void Unregister();
    std::int64_t ExpectedLength() const;

    const std::int32_t id_;
    const std::uint64_t fileSize_;
    std::int32_t rangeStart_ = -1;
    std::int32_t blockCount_ = 0;
    bool toEnd_ = false;
    std::int32_t nextBlock_ = -1;
    std::uint32_t lastActivity_ = 0;
    std::int32_t timeout_ = 0;
    IDownloadDataReceiver* owner_ = nullptr;
    communicate::HeaderList extraHeaders_;
    std::int32_t urlIndex_ = 0;
    std::string url_;
    std::string host_;
};

}  // namespace plimo_p2p::detail
