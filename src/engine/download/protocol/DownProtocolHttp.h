#pragma once

#include "engine/download/TaskJob.h"
#include "engine/download/protocol/HttpSpeedSplit.h"
#include "engine/download/protocol/HttpStreamReplyHelper.h"
#include "engine/download/protocol/IDownProtocol.h"
#include "engine/download/protocol/RangeScheduler.h"
#include "engine/download/protocol/ReceivedBlocks.h"
#include "engine/net/common/AtomicInt64.h"
#include "engine/net/url/ConnectManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace communicate {
class Network;
}

namespace engine {

/// Fetches one file over HTTP byte ranges from a list of URLs: up to three
/// requests at once, chosen by the range scheduler around the read position;
/// every response head is checked (status, length, range, content type)
/// before its bytes are taken, and from then on the connection reads under
/// its share of the last speed budget, and every connection pauses while
/// the task has more than a few MiB of received bytes still to take; a
/// connection whose head does not arrive within the request time-out, that
/// brings too little for too long, or that would take far too long for the
/// rest of the file while another URL could serve it, is given up; failures rotate and back off over the
/// URLs, and the task hears of them only when every URL entry has failed, or
/// at once when the network is off line.
///
/// Thread contract: the `IDownProtocol` operations come from the engine's
/// executor under the engine lock; the reply callbacks from the HTTP
/// client's thread with the reply registry's mutex held. Lock order: the
/// registry's mutex, then `paceMutex_`, then `mutex_`, then the scheduler's
/// or the URL-list manager's. No lock of this object is held while it calls the network,
/// the scheduler's planner or the observer, and events reach the task only
/// as jobs on the executor.
class DownProtocolHttp final : public IDownProtocol,
                               public HttpStreamReplyHelper,
                               public std::enable_shared_from_this<DownProtocolHttp> {
public:
    static constexpr std::int32_t kBlockSize = RangeScheduler::kBlockSize;

    /// `addressHints` is the host-to-address text of the tracker; the network
    /// and the executor must outlive this object.
    DownProtocolHttp(const std::vector<std::string>& urls, const std::string& addressHints, std::string extension,
                     bool rangeBlock, std::int32_t connectFailLimit, communicate::Network& network, TaskPool& executor);
    ~DownProtocolHttp() override;

    void SetCallback(std::weak_ptr<DownProtocolCallback> callback) override;
    void SetUrlObserver(std::weak_ptr<UrlObserver> observer) override;
    void Stop(DownProtocolStatistics* statistics) override;
    bool Start(std::int64_t fileSize, std::int64_t offset, bool appHeaders) override;
    std::int64_t TakeData(DataBufferList& blocks) override;
    void SetHttpSpeed(std::int32_t bytesPerSecond) override;
    void SetStartHttpSpeed(std::int32_t bytesPerSecond) override { startSpeed_ = bytesPerSecond; }
    void SetRequestTimeout(std::int32_t timeout) override;
    std::int32_t GetKind() override { return 1; }
    void SetVip(bool on) override { vip_ = on; }
    void SetReadRange(std::int64_t offset, std::int64_t length) override;
    void AddReadRange(std::int64_t offset, std::int64_t length) override;
    void RemoveReadRange(std::int64_t offset, std::int64_t length) override;
    void ResetDoneRanges() override;
    void AddDoneRange(std::int64_t offset, std::int64_t length) override;
    void OnWake() override;

    /// The text of every request's User-Agent header.
    std::string UserAgent() const;
    /// A connection that brings fewer than `bytes` in `windowMs` after its
    /// head, while it may read, fails as a broken transfer and the URL list
    /// tries the next URL. By default fewer than 1 KiB in 30 s. The same
    /// window judges whether the rest of the file would take too long.
    void SetMinimumProgress(std::uint32_t windowMs, std::int64_t bytes);

protected:
    std::int32_t OnReplyData(std::int64_t position, const std::uint8_t* data, std::int32_t length,
                             std::int64_t totalLength, std::int64_t requestId, std::int64_t key, bool& remove) override;
    std::int32_t OnReplyHead(std::int64_t requestId, std::int32_t clientError, std::int32_t status,
                             std::int64_t contentLength, std::int64_t totalLength,
                             const communicate::HeaderList& headers, const communicate::TextList& hostAndAddress,
                             std::int64_t key, bool& remove) override;
    void OnReplyClose(std::int64_t key) override;
    void OnRequestHeaders(std::int64_t requestId, const std::string& url, communicate::HeaderList& headers,
                          const communicate::TextList& hostAndAddress, std::int64_t key) override;

private:
    /// Where a request stands in the checks of its progress.
    enum class Progress {
        kAwaitingHead,  // its head has a deadline
        kReading,       // its body is judged window by window
        kGivenUp,
    };

    /// Why a request is given up before its end.
    enum class Stall {
        kHeadLate,
        kTooLittle,
        kTooSlowForTheRest,
    };

    struct Request {
        std::int64_t token = 0;
        std::int64_t connectionId = 0;  // the network's request id, once a head came
        std::int64_t start = 0;
        std::int64_t end = -1;  // inclusive; -1 to the end of the file
        std::string url;
        std::string trail;
        std::string address;
        bool reported = false;
        Progress progress = Progress::kAwaitingHead;
        // When the request went out while it awaits its head, then the start
        // of its current progress window.
        std::uint32_t since = 0;
        std::int64_t windowBytes = 0;
    };

    struct StalledRequest {
        Request request;
        Stall why;
    };

    /// The network ids of the requests whose head came, the focus one apart.
    struct Connections {
        std::optional<std::int64_t> focus;
        std::vector<std::int64_t> others;

        HttpSpeedShares Shares(std::int32_t budget) const;
    };

    Connections ConnectionsLocked() const;
    /// Sets the receive quota of every connection whose head came, or of
    /// `only`, from the last budget; 0 while the received blocks wait over
    /// their limit for the task to take them.
    void ApplyQuotas(std::optional<std::int64_t> only);
    void Step();
    /// Gives up the requests whose head is late, or whose window passed with
    /// too few bytes or with a rate far below what the rest of the file
    /// needs; a window that passes while the connections may not read
    /// starts again.
    void DropStalledRequests();
    /// Why `request` is to be given up now, if it is. Called with `mutex_` held.
    std::optional<Stall> JudgeLocked(Request& request, std::uint32_t now, bool starved,
                                     std::optional<std::int64_t> missing) const;
    /// Whether a link that brought `bytes` in a window would need longer
    /// than the longest rest for the `missing` bytes, while the budget would
    /// let a faster one bring them in time and another URL could. Called
    /// with `mutex_` held.
    bool IsTooSlowForTheRestLocked(const Request& request, std::int64_t bytes, std::int64_t missing) const;
    /// A 416 to the open range from where an earlier run stopped, while the
    /// size is unknown: that run had every byte.
    bool IsPastTheRecordedEnd(const Request& request, std::int32_t clientError, std::int32_t status) const;
    bool StartRequest(std::int64_t offset, std::int64_t length);
    /// The failure code the head earns, 0 when its body is taken.
    std::int32_t CheckHead(const Request& request, std::int32_t clientError, std::int32_t status,
                           std::int64_t contentLength, std::int64_t totalLength,
                           const communicate::HeaderList& headers);
    void ReportFailure(std::int64_t token, std::int32_t type, std::int32_t code);
    /// Forgets the request here and in the scheduler, then wakes.
    void DropRequest(std::int64_t token);
    /// A copy of the request's record after `update` ran on it under the
    /// mutex; nothing for an unknown token.
    template <class Update>
    std::optional<Request> UpdateRequest(std::int64_t token, Update update);
    std::int64_t EndOf(const Request& request) const;
    void AppendTrail(std::int64_t token, const communicate::TextList& hostAndAddress, std::int64_t connectionId);
    void Wake();
    void Post(std::int32_t type, std::int64_t value, std::int32_t code);
    DownProtocolStatistics MakeExtraInfo(std::int32_t code) const;
    void TellObserver(std::int32_t result, const Request& request);

    communicate::Network& network_;
    TaskPool& executor_;
    const std::string extension_;
    const bool rangeBlock_;
    std::atomic<bool> vip_{false};
    std::atomic<bool> appHeaders_{false};
    std::atomic<std::int64_t> fileSize_{0};
    std::int64_t startOffset_ = -1;
    std::atomic<std::int64_t> sequence_{0};
    std::atomic<std::int64_t> focusToken_{0};
    std::int32_t startSpeed_ = 0;
    common::AtomicInt64 pendingWakes_;
    RangeScheduler scheduler_;
    communicate::ConnectManager manager_;
    ReceivedBlocks blocks_;
    // Held from reading the pause and the budget to setting the quotas: of a
    // pause and a resume that race, the one applied last reads what both
    // left, so no connection stays paused with nothing left to take.
    std::mutex paceMutex_;

    mutable std::mutex mutex_;  // guards everything below
    std::vector<Request> requests_;
    bool running_ = false;
    std::optional<std::int32_t> budget_;  // the last `SetHttpSpeed`, none before it
    std::uint32_t progressWindowMs_ = 30000;
    std::int64_t progressBytes_ = 1024;
    std::uint32_t headDeadlineMs_;  // the request time-out, or the HTTP client's idle one
    std::weak_ptr<DownProtocolCallback> callback_;
    std::weak_ptr<UrlObserver> observer_;
};

}  // namespace engine
