// How the connected peers are kept busy: request windows refilled from the
// segments, pushed runs for peers that can push, and the speed step that
// sizes the windows once a second.
#include "engine/net/common/TickCount.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/adapter/ProtocolAdapter.h"
#include "engine/p2p/common/BlockTicks.h"
#include "engine/p2p/common/IFtpInfoProvider.h"
#include "engine/p2p/common/Trace.h"
#include "engine/p2p/file/DownloadFile.h"

#include <algorithm>

namespace plimo_p2p::detail {

namespace {

// Request window of a cache peer. It replaces the session's own window size and is not lowered by
// blocksLeft_.
constexpr std::int32_t kCacheWindow = 5;
// Upper bound of the window in AdjustWindow, and the fixed size for sessions where IsNat255 is
// true.
constexpr std::int32_t kMaxWindow = 16;
// Floor of the window while one source is active. AdjustWindow applies it before the rate limit
// rules, so those may still cut the window below it.
constexpr std::int32_t kSingleSessionWindow = 8;
/// Blocks near the head that a focused file keeps asking of the same peer.
constexpr std::int32_t kKeptHeadBlocks = 150;
// Smaller files get no push runs at all; their blocks are fetched through request windows.
constexpr std::int64_t kMinPushFileSize = 1048576;
// A shorter run is not worth a push unless it spans its whole segment.
constexpr std::int32_t kMinPushRun = 64;
// Unforced calls of calcSpeed closer together than this are skipped, so speeds are not worked out
// from a tiny elapsed time.
constexpr std::uint32_t kMinSpeedPeriodMs = 100;
/// What one datagram of a pushed block takes of a receive queue on Linux:
/// the payload's 2 KiB buffer and the kernel's head for it.
constexpr std::int32_t kPushDatagramCharge = 2304;
/// The share of the receive queue that pushes may fill, in quarters; the
/// rest is kept for request windows and answers that arrive meanwhile.
constexpr std::int32_t kPushQueueQuarters = 3;

// Strips the slots down to the block numbers that the pusher and the adapters take, keeping their
// order.
std::vector<std::uint32_t> BlocksOf(const std::vector<RequestSlot>& list) {
    std::vector<std::uint32_t> blocks;
    blocks.reserve(list.size());
    for (const auto& slot : list) blocks.push_back(static_cast<std::uint32_t>(slot.block));
    return blocks;
}

}  // namespace

// Without a network the answer is false, so a file with no network attached is not held back by
// this test.
bool DownloadFile::BehindHttpProxy() const { return network_ != nullptr && network_->GetProxyType() == kHttpProxyType; }

// Empties one window and fills it again: blocks still missing are counted as late and either kept
// or released, new ones are picked from the segments, and the result is sent. A window that gets
// nothing is marked idle so that ResumeRequests can try it later. idleRetry tells that the call
// comes from such a retry.
void DownloadFile::RequestBlocks(DownloadSource& session, RequestWindow& window, bool idleRetry) {
    if (BehindHttpProxy()) return;
    session.CountRequestPass();
    const bool nat255 = session.IsNat255();
    // blocksLeft_ is the file's remaining allowance of blocks to ask for. Once it is used up the
    // window parks as idle, and its slots stay as they are because nothing has been released yet.
    // Sessions with IsNat255 neither wait for the allowance nor draw on it.
    if (!nat255 && blocksLeft_ < 1) {
        window.idle = true;
        session.SetIdle(true);
        return;
    }
    if (session.GetWindowSize() < 1) return;
    const bool focus = GetFocus();
    const bool push = !focus && session.HasActivePusher();
    // Retrying an idle window of a push session makes sense only if its pusher can take more;
    // otherwise the window stays idle and untouched.
    if (push && idleRetry && window.idle && !session.CanPush()) return;
    const bool cache = session.IsCachePeer();
    std::int32_t cap = cache ? kCacheWindow : session.GetWindowSize();
    // Keeps one request from overdrawing the allowance: with a window of 12 and blocksLeft_ at 5,
    // at most 5 blocks are listed.
    if (!cache && !nat255) cap = std::min(cap, blocksLeft_);

    std::vector<RequestSlot> list;
    list.reserve(RequestWindow::kSlots);
    std::int32_t late = 0;
    std::int64_t readPosition = 0;
    {
        // The read position and the block states are taken under one lock. PickBlocks locks the
        // same mutex itself, so this scope has to close before the picks start.
        const std::lock_guard lock(segments_.GetMutex());
        readPosition = segments_.ReadPositionBlock();
        const std::uint32_t now = common::GetTickCount();
        for (auto& slot : window.slots) {
            if (slot.status == RequestWindow::kRequested) {
                std::int32_t state = 0;
                std::uint32_t requestTime = 0;
                std::int32_t timeout = 0;
                const bool outstanding =
                    segments_.GetBlockState(slot.block, state, requestTime, timeout) && state != BlockEntry::kReceived;
                // The unsigned difference stays right when the tick counter wraps. A request time
                // of 0 means there is no time to judge by, so such a block does not count as
                // expired.
                const bool expired = requestTime != 0 && now - requestTime >= static_cast<std::uint32_t>(timeout);
                // A block asked for in the previous round and still missing counts as late.
                // AdjustWindow later sets this sum against the number of blocks sent.
                if (outstanding) ++late;
                // A focused file asks the same peer again for missing head blocks and expired
                // ones, as long as cap allows, and renews their request state. Other missing
                // blocks fall through to the release below, which lets another session pick them.
                if (static_cast<std::int32_t>(list.size()) < cap && outstanding && focus &&
                    (slot.block < kKeptHeadBlocks || expired)) {
                    list.push_back({slot.block, RequestWindow::kRequested});
                    segments_.RefreshBlockRequest(slot.block, 0);
                    continue;
                }
                if (outstanding) segments_.ReleaseBlockRequest(slot.block);
            }
            // Slots are emptied whether or not the block had arrived; kept blocks live on in the
            // list and are written back further down.
            slot = {};
        }
    }
    session.AddLate(late);
    window.idle = false;
    session.SetIdle(false);

    const auto kept = static_cast<std::int32_t>(list.size());
    const bool fast = session.IsFast();
    const auto rtt = static_cast<std::int32_t>(session.GetRtt());
    const std::uint64_t id = session.GetPeer().peerId & 0xFFFFFFFFU;
    const auto room = [&] { return static_cast<std::int32_t>(list.size()) < cap; };
    // The picks go from the most to the least urgent: blocks from the read position on, then fresh
    // blocks from the start of the file, then blocks already requested elsewhere. A cache peer
    // skips the middle pick.
    if (readPosition > 0 && room()) PickBlocks(list, cap, true, false, !fast, push, rtt, id, cache);
    if (!cache && room()) PickBlocks(list, cap, false, false, !fast, push, rtt, id, false);
    // The resend pick fills whatever room is left in an ordinary window. A push session gets it
    // only while its pusher can take more and nothing was kept from the last round.
    if (!push ? room() : session.CanPush() && kept == 0 && cap > 0) {
        PickBlocks(list, cap, false, true, fast, push, rtt, id, cache);
    }

    const auto count = static_cast<std::int32_t>(list.size());
    // The kept and picked blocks move to the front of the window, whose other slots were emptied
    // above. The slots are filled before sending, so the window already knows its blocks when a
    // reply comes in.
    for (std::size_t i = 0; i < list.size(); ++i) {
        window.slots[i] = {list[i].block, RequestWindow::kRequested, 0};
    }
    window.asked = count;
    window.answered = 0;
    if (count > 0) {
        // Pushed blocks and those of IsNat255 sessions are not charged to the allowance.
        if (!nat255 && !push) blocksLeft_ -= count;
        session.SetLastRequestTime(NowTick());
        SendBlockRequest(session, list);
        return;
    }
    if (!session.HasActivePusher() && badSources_.contains(session.GetPeer().peerId)) {
        // It sent filler and has nothing more to give.
        CancelBlockRequests(session);
        session.SetExhausted();
        return;
    }
    // Nothing could be picked, but the peer may still be useful; the idle mark lets ResumeRequests
    // come back to this window.
    window.idle = true;
    session.SetIdle(true);
}

// Adds blocks from the first segment that yields some and returns how many it took, so one call
// does not gather from several segments. Without resend there is a single pass over the segments.
// With resend the passes repeat at rising levels until a segment gives blocks or no higher level
// is reported.
std::int32_t DownloadFile::PickBlocks(std::vector<RequestSlot>& list, std::int32_t cap, bool fromReadPos, bool resend,
                                      bool fast, bool push, std::int32_t rtt, std::uint64_t id, bool cache) {
    // A single source ignores its own filler marks: nobody else could send them.
    if (!cache && sources_.CountActive() == 1) id = 0;
    const std::lock_guard lock(segments_.GetMutex());
    const auto readPosition = static_cast<std::int32_t>(segments_.ReadPositionBlock());
    // The read position becomes the lower bound of the pick only on request; otherwise the search
    // starts at block 0.
    const std::int32_t start = fromReadPos ? readPosition : 0;
    // The resend level starts at 0; -1 marks a pick without resending.
    std::int32_t level = resend ? 0 : -1;
    while (true) {
        std::int32_t lowest = -1;
        for (Segment& segment : segments_.Segments()) {
            if (segment.IsComplete() || segment.IsCancelled()) continue;
            // A segment that ends at or before the read position has nothing left that the reader
            // is waiting for.
            if (fromReadPos && segment.EndBlock() <= readPosition) continue;
            // Untouched segments past the head are left for push runs.
            if (push && segment.FirstBlock() != 0 && segment.IsUntouched()) break;
            // Goes in as the current level and comes back as the level the segment reports, so it
            // is set anew for each segment.
            std::int32_t reported = level;
            const std::int32_t taken = segment.PickForPeer(list, cap, resend, start, fast, rtt, reported, id, cache);
            if (taken > 0) return taken;
            if (reported >= 0 && (lowest < 0 || reported < lowest)) lowest = reported;
        }
        // Only a strictly higher level starts another pass, which is what ends the loop. If two
        // segments report 2 and 3 at level 0, the next pass runs at level 2 and not at 3.
        if (!resend || lowest <= level) return 0;
        level = lowest;
    }
}

// Returns the full count when the request went out and 0 when it did not. The sent counters move
// only on success, so a failed send does not distort the late percentage.
std::int32_t DownloadFile::SendBlockRequest(DownloadSource& session, const std::vector<RequestSlot>& list) {
    if (session.GetState() == DownloadSource::kReceiving) session.MarkAsked();
    const auto count = static_cast<std::int32_t>(list.size());
    const std::vector<std::uint32_t> blocks = BlocksOf(list);
    std::int32_t sent = 0;
    // Blocks for a push session go through its pusher, which takes the whole list or none of it. A
    // focused file always uses an ordinary request.
    if (!GetFocus() && session.HasActivePusher()) {
        sent = session.PusherAddBlocks(blocks) ? count : 0;
    } else {
        const auto requesterId = network_ != nullptr ? static_cast<std::uint32_t>(network_->GetAppCounterBase()) : 0U;
        const auto ownId = network_ != nullptr ? static_cast<std::uint64_t>(network_->GetPeerId()) : 0U;
        sent = manager_.GetAdapter(session.GetPeer().family)
                   .SendDataRequest(session, requesterId, hash_, blocks, ownId, nullptr);
    }
    if (sent <= 0) return 0;
    // This count is the divisor of the late percentage in AdjustWindow.
    session.AddSent(count);
    const std::lock_guard lock(statsMutex_);
    stats_.AddRequestedBlocks(count);
    return count;
}

// Called with the number of an answered block. The session decides whether that answer leaves a
// window to refill and returns null if not.
void DownloadFile::ContinueRequests(DownloadSource& session, std::int32_t block) {
    if (block < 0) return;
    if (RequestWindow* next = session.OnBlockReply(block)) RequestBlocks(session, *next, false);
}

// Restarts at most one idle window per call, the second before the first. The flag is passed on
// inverted: when it is false, RequestBlocks treats the call as an idle retry and may skip a busy
// push session.
void DownloadFile::ResumeRequests(DownloadSource& session, bool flag) {
    if (blocksLeft_ <= 0) return;
    if (session.WindowB().idle) {
        RequestBlocks(session, session.WindowB(), !flag);
    } else if (session.WindowA().idle) {
        RequestBlocks(session, session.WindowA(), !flag);
    }
}

// A request with an empty block list and no push request serves as the cancel. It is sent only
// while the session is receiving, so callers must cancel before they change the session's state.
void DownloadFile::CancelBlockRequests(DownloadSource& session) {
    if (session.GetState() != DownloadSource::kReceiving) return;
    const auto requesterId = network_ != nullptr ? static_cast<std::uint32_t>(network_->GetAppCounterBase()) : 0U;
    const auto ownId = network_ != nullptr ? static_cast<std::uint64_t>(network_->GetPeerId()) : 0U;
    manager_.GetAdapter(session.GetPeer().family).SendDataRequest(session, requesterId, hash_, {}, ownId, nullptr);
}

// The cancel goes first, while the session still has its state; then both windows hand their
// blocks back. With noCancel the peer is told nothing, but the blocks are released all the same.
void DownloadFile::RemoveSessionRequests(DownloadSource& session, bool noCancel) {
    if (!noCancel) CancelBlockRequests(session);
    ReleaseWindow(session.WindowA());
    ReleaseWindow(session.WindowB());
    session.ClearName();
}

std::int32_t DownloadFile::ReleaseWindow(RequestWindow& window) {
    const std::int32_t blockCount = GetBlockCount();
    std::int32_t released = 0;
    const std::lock_guard lock(segments_.GetMutex());
    for (auto& slot : window.slots) {
        // Slots that are not requested, or whose block lies beyond the end of the file, are left
        // alone and not counted.
        if (slot.status != RequestWindow::kRequested || slot.block >= blockCount) continue;
        segments_.ReleaseBlockRequest(slot.block);
        slot = {};
        ++released;
    }
    return released;
}

// Blocks promised to the pusher were marked as requested. Those it did not deliver must be
// released here, or the ordinary picks would go on treating them as on their way.
void DownloadFile::StopPushes(DownloadSource& session) {
    std::vector<std::uint32_t> undelivered;
    session.StopPusher(undelivered);
    if (undelivered.empty()) return;
    const std::lock_guard lock(segments_.GetMutex());
    for (const std::uint32_t block : undelivered) segments_.ReleaseBlockRequest(static_cast<std::int32_t>(block));
}

// Uses the same call as a cancel, with an empty block list; the push request passed along is what
// tells the two apart.
bool DownloadFile::SendPushRequest(DownloadSource& session, const mobilep2p::push::PushRequest& request) {
    const auto requesterId = network_ != nullptr ? static_cast<std::uint32_t>(network_->GetAppCounterBase()) : 0U;
    const auto ownId = network_ != nullptr ? static_cast<std::uint64_t>(network_->GetPeerId()) : 0U;
    return manager_.GetAdapter(session.GetPeer().family)
               .SendDataRequest(session, requesterId, hash_, {}, ownId, &request) > 0;
}

// Hands long free runs to peers that can push, at most one run per peer and per segment in a call.
// For a focused file it does the opposite and stops the running pushes, so that the blocks return
// to the request windows.
void DownloadFile::CheckSegmentsByPush() {
    if (GetFileSize() < kMinPushFileSize || mobileSearch_.GetAnswered() == 0) return;
    const bool focus = GetFocus();
    std::vector<DownloadSource*> pushers;
    for (std::int32_t i = 0; i < sources_.CountData(); ++i) {
        DownloadSource* session = sources_.GetData(i);
        if (session->IsFirstFamily() || !session->SupportsPush()) continue;
        if (session->GetState() == DownloadSource::kExhausted) continue;
        if (focus) {
            StopPushes(*session);
        } else {
            pushers.push_back(session);
        }
    }
    if (pushers.empty()) return;
    // The window is divided among all pushers, including those that cannot take a new run now,
    // because their data arrives in the same receive queue.
    const std::uint32_t window = PushWindowFor(static_cast<std::int32_t>(pushers.size()));
    std::vector<DownloadSource*> candidates;
    for (DownloadSource* session : pushers) {
        session->SetPushWindow(window);
        if (session->CanPush()) candidates.push_back(session);
    }
    if (candidates.empty()) return;
    const std::int32_t active = sources_.CountActive();
    const std::int32_t dataSessions = sources_.CountData();
    const std::int32_t rateLimit = rateLimit_.load(std::memory_order_relaxed);
    const std::lock_guard lock(segments_.GetMutex());
    for (Segment& segment : segments_.Segments()) {
        if (candidates.empty()) break;
        if (segment.HttpRunPlaced() || segment.IsComplete() || segment.IsCancelled()) continue;
        // The segment at the head of the file is left to the request windows, unless a single
        // active source has to deliver everything.
        if (active != 1 && segment.FirstBlock() == 0) continue;
        std::int32_t first = 0;
        std::int32_t count = 0;
        std::uint64_t fillerSource = 0;
        if (segment.FindRun(false, 0, first, count, fillerSource) == 0) continue;
        // A run of 40 blocks is skipped in a longer segment but accepted when the segment itself
        // has just 40 blocks.
        if (count < kMinPushRun && count != segment.BlockCount()) continue;
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            DownloadSource& session = **it;
            // The peer that sent filler for this run is passed over while other sources are
            // active.
            if (active != 1 && session.GetPeer().peerId == fillerSource) continue;
            // The callback holds this file and the session by reference, so the pusher must not
            // outlive either of them.
            if (!session.HasActivePusher() &&
                !session.EnsurePusher([this, &session](const mobilep2p::push::PushRequest& request) {
                    return SendPushRequest(session, request);
                })) {
                continue;
            }
            // EnsurePusher may have created the pusher just now, after the window was set in the
            // loop above.
            session.SetPushWindow(window);
            // The division cannot be by zero: each candidate came from the data sessions counted
            // here. A negative limit means no limit and leaves the rate alone.
            if (rateLimit >= 0 && !session.IsNat255()) session.SetPushRate(rateLimit / dataSessions);
            if (session.PusherPushRange(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count))) {
                // The run is marked only after the pusher accepted it; on a refusal it stays free
                // for the next candidate. The break must follow the erase, which makes the
                // iterator invalid.
                segment.MarkRequested(first, count);
                candidates.erase(it);
                break;
            }
        }
    }
}

// Sizes the window from the share of late blocks since the last call. With 40 sent and 1 late the
// share is 2 percent and the window grows by 2. Shares from 4 to 12 leave this first step without
// effect. With nothing sent, the size and the counters stay as they are.
void DownloadFile::AdjustWindow(DownloadSource& session) {
    const std::int32_t sent = session.GetSentCount();
    if (sent <= 0) return;
    const std::int32_t late = session.GetLateCount() * 100 / sent;
    session.ResetRequestCounters();
    std::int32_t size = session.GetWindowSize();
    if (late == 0) {
        size += 4;
    } else if (late <= 3) {
        size += 2;
    } else if (late > 12) {
        size -= 2;
    }
    if (sources_.CountActive() == 1 && size < kSingleSessionWindow) size = kSingleSessionWindow;
    const std::int32_t rateLimit = rateLimit_.load(std::memory_order_relaxed);
    const std::int32_t activeFiles = manager_.GetActiveFileCount();
    if (rateLimit < 0) {
        // Without a rate limit a punctual peer grows faster: a window of 8 with no late blocks
        // becomes 12 and then 14. Integer division makes this extra step vanish below a size of 6.
        if (late < 4) size = size * 7 / 6;
    } else if (rateLimit == 0) {
        // This comes on top of the cut above, so with more than 12 percent late the window shrinks
        // by 4 before it is shared among the active files.
        if (late > 4) size -= 2;
        if (activeFiles >= 1) size /= activeFiles;
    } else if (activeFiles >= 2 && !GetFocus()) {
        if (late > 4) size -= 2;
        size /= activeFiles;
    }
    // The divisions above can reach 0, and RequestBlocks does nothing with a window below 1, so at
    // least one block must remain.
    size = std::clamp(size, 1, kMaxWindow);
    if (session.IsNat255()) size = kMaxWindow;
    session.SetWindowSize(size);
}

// Gives -1 for no limit and 0 for a limit of 0. Otherwise a peer gets at least an equal share, and
// a faster one its own speed plus some headroom. With a limit of 1000, 4 sessions, a speed of 300
// and 80 blocks left, the rate is 300 + 20 = 320. dataSessions must not be 0.
std::int32_t DownloadFile::PushRateFor(const DownloadSource& session, std::int32_t dataSessions) const {
    const std::int32_t rateLimit = rateLimit_.load(std::memory_order_relaxed);
    if (rateLimit < 0) return -1;
    if (rateLimit == 0) return 0;
    const std::int32_t share = rateLimit / dataSessions;
    const std::int64_t kib = session.GetSpeed() / 1024;
    if (kib < share) return share;
    return static_cast<std::int32_t>(std::min<std::int64_t>(kib + blocksLeft_ / dataSessions, rateLimit));
}

// Number of blocks each pusher may have under way without overfilling the receive queue. A queue
// of 1048576 bytes leaves 786432 for pushes, which holds 341 datagrams; with 4 pushers and 2
// active files each gets 42. The result is 0 if the queue size is not known and otherwise at least
// 1.
std::uint32_t DownloadFile::PushWindowFor(std::int32_t pushers) const {
    const std::int32_t queue = network_ != nullptr ? network_->GetReceiveBuffer() : 0;
    if (queue <= 0 || pushers <= 0) return 0;
    const std::int64_t sharers = static_cast<std::int64_t>(pushers) * std::max(1, manager_.GetActiveFileCount());
    const std::int64_t blocks = static_cast<std::int64_t>(queue) / 4 * kPushQueueQuarters / kPushDatagramCharge;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, blocks / sharers));
}

// The periodic step that measures the sessions, resizes their windows and then feeds the file's
// totals. A speedTick_ of 0 means that no measurement is running; the first call with segments
// just starts the clock.
void DownloadFile::calcSpeed(bool force) {
    const bool hasSegments = HasSegments();
    if (speedTick_ == 0 && !hasSegments) return;
    const std::uint32_t now = NowTick();
    if (speedTick_ == 0) {
        speedTick_ = now;
        return;
    }
    const std::uint32_t elapsed = now - speedTick_;
    if (!force && elapsed < kMinSpeedPeriodMs) return;
    {
        const std::lock_guard lock(statsMutex_);
        stats_.AddDownloadTime(static_cast<std::int32_t>(elapsed));
    }
    // When the segments are gone this call still finishes the last period, and the 0 keeps later
    // calls from measuring until segments exist again.
    speedTick_ = hasSegments ? now : 0;

    const std::int32_t limit =
        manager_.GetPeerLimit(downloadKind_, GetFocus(), providerFlag_.load(std::memory_order_relaxed));
    std::int64_t total = 0;
    std::int32_t waiting = 0;
    for (std::int32_t i = 0; i < sources_.CountData(); ++i) {
        DownloadSource& session = *sources_.GetData(i);
        // Receiving sessions are always measured. Of the others only the first ones up to the peer
        // limit are, and the counter advances for those alone.
        if (session.GetState() != DownloadSource::kReceiving && waiting++ >= limit) continue;
        session.UpdateSpeed();
        AdjustWindow(session);
        total += session.GetSpeed();
    }
    // Push rates come in a second loop because PushRateFor uses the speeds just updated above.
    const std::int32_t dataSessions = sources_.CountData();
    for (std::int32_t i = 0; i < dataSessions; ++i) {
        DownloadSource& session = *sources_.GetData(i);
        if (session.GetState() != DownloadSource::kReceiving || session.IsNat255() || !session.HasActivePusher()) {
            continue;
        }
        session.SetPushRate(PushRateFor(session, dataSessions));
    }

    std::int64_t all = 0;
    std::int64_t httpAndPeers = 0;
    std::int64_t peers = 0;
    {
        const std::lock_guard lock(statsMutex_);
        stats_.UpdateSpeeds(elapsed, total, total, total, total, &all, &httpAndPeers, &peers);
        // The estimate needs a known size and a positive speed; otherwise the previous one stays.
        if (total > 0 && GetFileSize() > 0) stats_.SetRemainingEstimate(GetFileSize(), total);
    }
    fiveSecondSpeed_.Add(static_cast<std::uint64_t>(std::max<std::int64_t>(all, 0)));
    // The sum can turn negative, and without the floor at 0 the cast would make it a huge unsigned
    // speed.
    twoSecondSpeed_.Add(static_cast<std::uint64_t>(std::max<std::int64_t>(all + peers - httpAndPeers, 0)));
    if (hasSegments) {
        Trace("calcSpeed: speed(%lld) avgSpeed(%lld)", static_cast<long long>(all), static_cast<long long>(total));
    }
    UpdateHttpBudget();
}

}  // namespace plimo_p2p::detail
