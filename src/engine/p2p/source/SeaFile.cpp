/*
 * Tracks the searches for one file on one network and holds the peers they bring until they are
 * taken. A search is recorded through SetPending, OnSearchSent and MarkSent; OnAnswer then closes
 * it, updates latency and judges how rich the source is. CanContinue and IsSettled read these
 * counters to decide on further searches, and Take drains the peer list.
 */
#include "engine/p2p/source/SeaFile.h"

#include "engine/net/common/TickCount.h"
#include "engine/p2p/common/FileDownloadStats.h"
#include "engine/p2p/packet/SourceLists.h"

#include <utility>

namespace plimo_p2p::detail {

namespace {

// An answer with 55 sources is rich but not full.
constexpr std::uint32_t kRichSources = 50;
constexpr std::uint32_t kFullSources = 60;
constexpr std::int32_t kMaxOutstanding = 7;
constexpr std::int32_t kOutstandingReason = 4;
constexpr std::int32_t kSettledCount = 3;

// 0 stands for "not set", so a reading of 0 is kept as 1.
std::uint32_t Marker(std::uint32_t tick) { return tick == 0 ? 1 : tick; }

}  // namespace

SeaFile::SeaFile(ProtocolAdapter* receiver, FileDownloadStats* statistics, std::int32_t serverType, std::string name)
    : serverType_(serverType), receiver_(receiver), statistics_(statistics), name_(std::move(name)) {}

void SeaFile::Reset() {
    pending_ = 0;
    sent_ = 0;
    unansweredInRow_ = 0;
    outstanding_ = 0;
    timerStart_ = 0;
    timerLength_ = 0;
    sendTime_ = 0;
}

// Assumes a rich server until an answer says otherwise, so a poor answer from before does not
// block searches; this is also the only place that clears the full mark.
void SeaFile::SetServerIndex(std::int32_t index) {
    serverIndex_ = index;
    rich_ = true;
    full_ = false;
}

void SeaFile::SetPending(std::uint64_t marker) {
    pending_ = marker;
    if (marker == 0) sendTime_ = 0;
}

void SeaFile::OnSearchSent() {
    ++sent_;
    ++unansweredInRow_;
    ++outstanding_;
    statistics_->CountOpenSearch(true);
    sendTime_ = Marker(common::GetTickCount());
}

void SeaFile::MarkSent() { markTime_ = common::GetTickCount(); }

void SeaFile::SetTimer(std::int32_t ms) {
    timerLength_ = ms;
    timerStart_ = Marker(common::GetTickCount());
}

std::int32_t SeaFile::GetTimerState() const {
    if (timerStart_ == 0) return kTimerUnset;
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
    const std::uint32_t elapsed = common::GetTickCount() - timerStart_;
    return elapsed >= static_cast<std::uint32_t>(timerLength_) ? kTimerDue : kTimerRunning;
}

void SeaFile::OnAnswer(const TResponseSourceInfo& answer) {
    statistics_->CountAnswer();
    ++answered_;
    // An answer with no search pending still counts as answered and can change the rich mark, but
    // leaves latency and outstanding searches alone.
    if (pending_ != 0) {
        unansweredInRow_ = 0;
        pending_ = 0;
        const std::uint32_t delay = answer.receiveTick - markTime_;
        if (outstanding_ > 0) {
            --outstanding_;
            statistics_->CountOpenSearch(false);
        }
        // Moves an eighth of the way to each new delay: 800 followed by 1600 gives 900. The first
        // delay is taken whole.
        latency_ = latency_ == 0 ? delay : (delay + 7 * latency_) >> 3;
        if (sendTime_ != 0) {
            statistics_->AddLatency(static_cast<std::int32_t>(Marker(answer.receiveTick) - sendTime_));
            sendTime_ = 0;
        }
    }
    if (answer.status == mobilep2p::push::kStatusSourcesFollow || answer.extended == 0) {
        rich_ = answer.sourceCount >= kRichSources;
        if (answer.sourceCount >= kFullSources) full_ = true;
    }
}

void SeaFile::AddPeer(bool toFront, const TPeerInfo& peer) {
    if (toFront) peers_.insert(peers_.begin(), peer);
    else peers_.push_back(peer);
}

bool SeaFile::IsSettled() const {
    if (answered_ > 0 && !full_) return true;
    return unansweredInRow_ >= kSettledCount || answered_ >= kSettledCount;
}

bool SeaFile::CanContinue(std::int32_t& reason, std::int32_t limit) const {
    reason = kReasonNone;
    if (!peers_.empty()) return true;
    // A search still pending is not held against the limit: three sent with one pending count as
    // 2.
    const std::int32_t counted = pending_ != 0 ? sent_ - 1 : sent_;
    if (counted < limit && outstanding_ <= kMaxOutstanding && (counted <= 0 || rich_)) return true;
    // Outstanding searches block only from 8 up, but from 4 up they are the reason reported,
    // whichever condition failed.
    if (outstanding_ >= kOutstandingReason) reason = kReasonOutstanding;
    else if (counted >= limit) reason = kReasonLimit;
    else reason = kReasonPoor;
    return false;
}

TakenCounts SeaFile::Take(SourceProvider* other, std::int32_t n, const Filter& filter) {
    TakenCounts counts;
    if (other) counts = other->Take(nullptr, n, filter);
    // If the other provider hands out 2 of 5, three are sought here; if it fills the request, this
    // list stays untouched.
    const std::int32_t wanted = n - counts.taken;
    if (wanted <= 0) return counts;
    counts += TakeMatchingPeers(peers_, wanted, filter);
    return counts;
}

}  // namespace plimo_p2p::detail
