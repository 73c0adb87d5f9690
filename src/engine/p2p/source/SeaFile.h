#pragma once

#include "engine/p2p/packet/TPeerInfo.h"
#include "engine/p2p/packet/TResponseSourceInfo.h"
#include "engine/p2p/source/SourceProvider.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plimo_p2p::detail {

class ProtocolAdapter;
struct FileDownloadStats;

/// The resource search of one file on one network ("PC", server type 44, or
/// "Mobile", server type 600): requests sent and answered, the timer of the
/// next search, the smoothed answer latency, whether the last answer was
/// rich, and the peers listed until the file takes them.
///
/// Thread contract: owned by a file; used on the manager's worker only, with
/// the file's statistics mutex held wherever the statistics record is
/// touched (`OnSearchSent`, `OnAnswer`).
class SeaFile final : public SourceProvider {
public:
    static constexpr std::int32_t kTimerUnset = 1;
    static constexpr std::int32_t kTimerDue = 2;
    static constexpr std::int32_t kTimerRunning = 0;

    static constexpr std::int32_t kReasonNone = 0;
    static constexpr std::int32_t kReasonLimit = 1;
    static constexpr std::int32_t kReasonOutstanding = 2;
    static constexpr std::int32_t kReasonPoor = 3;

    /// `receiver` and `statistics` are not owned and outlive the record.
    SeaFile(ProtocolAdapter* receiver, FileDownloadStats* statistics, std::int32_t serverType, std::string name);

    /// Back to no request, no timer; the answered count stays.
    void Reset();
    void SetServerIndex(std::int32_t index);
    std::int32_t GetServerIndex() const { return serverIndex_; }
    void SetServerChoice(std::int32_t choice) { serverChoice_ = choice; }
    std::int32_t GetServerChoice() const { return serverChoice_; }
    std::int32_t GetServerType() const { return serverType_; }
    ProtocolAdapter* GetReceiver() const { return receiver_; }
    const std::string& GetName() const { return name_; }

    bool IsPending() const { return pending_ != 0; }
    /// A marker of 0 also forgets the send time.
    void SetPending(std::uint64_t marker);
    void OnSearchSent();
    void MarkSent();
    void SetTimer(std::int32_t ms);
    /// `kTimerUnset`, `kTimerDue` or `kTimerRunning`.
    std::int32_t GetTimerState() const;
    void OnAnswer(const TResponseSourceInfo& answer);

    void AddPeer(bool toFront, const TPeerInfo& peer);
    std::int32_t PeerCount() const { return static_cast<std::int32_t>(peers_.size()); }
    /// Enough answered for now: one answer that was not full, or three in a
    /// row unanswered, or three answers.
    bool IsSettled() const;
    /// Whether another search may go out; when not, `reason` tells why.
    bool CanContinue(std::int32_t& reason, std::int32_t limit) const;

    std::int32_t GetSent() const { return sent_; }
    std::int32_t GetAnswered() const { return answered_; }
    std::int32_t GetUnansweredInRow() const { return unansweredInRow_; }
    std::int32_t GetOutstanding() const { return outstanding_; }
    std::uint32_t GetLatency() const { return latency_; }
    bool IsRich() const { return rich_; }
    bool IsFull() const { return full_; }

    // SourceProvider
    std::int32_t Count() const override { return PeerCount(); }
    TakenCounts Take(SourceProvider* other, std::int32_t n, const Filter& filter) override;

private:
    std::uint64_t pending_ = 0;
    std::int32_t sent_ = 0;
    std::int32_t answered_ = 0;
    std::int32_t unansweredInRow_ = 0;
    std::int32_t outstanding_ = 0;
    std::uint32_t markTime_ = 0;
    std::uint32_t timerStart_ = 0;
    std::int32_t timerLength_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t sendTime_ = 0;
    std::int32_t serverChoice_ = -1;
    std::int32_t serverIndex_ = 0;
    const std::int32_t serverType_;
    bool rich_ = true;
    bool full_ = false;
    ProtocolAdapter* const receiver_;
    FileDownloadStats* const statistics_;
    std::vector<TPeerInfo> peers_;
    const std::string name_;
};

}  // namespace plimo_p2p::detail
