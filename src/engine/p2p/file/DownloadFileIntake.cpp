// Block intake from HTTP sources and peers, and the failure decision.
#include "engine/net/common/Log.h"
#include "engine/p2p/common/IDownloadFileCallback.h"
#include "engine/p2p/common/IFtpInfoProvider.h"
#include "engine/p2p/common/Trace.h"
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/packet/PackedBlocks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace plimo_p2p::detail {

namespace {

// Other places write 1024 directly for the block size, so the two must stay equal.
constexpr std::size_t kBlockBytes = 1024;
// Ids of HTTP sources; peers have larger ones.
constexpr std::uint64_t kLastHttpSourceId = 9;
// No peer can be used at all.
constexpr std::int32_t kNoPeerPossible = 14;
// Peers reported sizes that cannot be settled.
constexpr std::int32_t kSizesDisagree = 15;
// After a failure the searches wait this long before trying again.
constexpr std::int32_t kRetryAfterFailureMs = 300000;

using Pattern = std::array<std::uint8_t, kBlockBytes>;

// What some servers send instead of the content they do not have.
const std::array<Pattern, 3>& FillerPatterns() {
    // Built on first use; the language makes that initialization run once even with several
    // threads.
    static const std::array<Pattern, 3> patterns = [] {
        std::array<Pattern, 3> made{};
        made[0].fill(0x00);
        made[1].fill(0xFF);
        constexpr std::array<std::uint8_t, 4> word{0x6C, 0x2C, 0x2F, 0x27};
        // The four bytes are repeated 256 times to fill a block.
        for (std::size_t i = 0; i < kBlockBytes; ++i) made[2][i] = word[i % word.size()];
        return made;
    }();
    return patterns;
}

// 1 to 3 for the filler pattern the data matches, 0 for none.
std::int32_t FillerPattern(const std::uint8_t* data, std::int32_t length) {
    // A short last block is compared over its own length only. The length must be positive, as
    // comparing nothing would match the first pattern; IsSoundBlock sees to that beforehand.
    const std::size_t compared = std::min(static_cast<std::size_t>(length), kBlockBytes);
    const auto& patterns = FillerPatterns();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (std::memcmp(data, patterns[i].data(), compared) == 0) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

}  // namespace

// Reports the size and start offset once, ahead of the first block written. The flag is set even
// if no callback is left to hear it.
void DownloadFile::ReportFileInfo() {
    if (fileInfoReported_) return;
    fileInfoReported_ = true;
    std::shared_ptr<IDownloadFileCallback> callback;
    {
        const std::lock_guard lock(callbackMutex_);
        callback = dataCallback_.lock();
    }
    if (callback) callback->OnFileInfo(GetFileSize(), startOffset_);
}

// Every block but the last must be full, and the last must end exactly at the file size. In a file
// of 2500 bytes blocks 0 and 1 need 1024 bytes and block 2 needs 452. An index past the end is
// refused.
bool DownloadFile::IsSoundBlock(std::int32_t block, const std::uint8_t* data, std::int32_t length) const {
    const std::int32_t blockCount = GetBlockCount();
    return data != nullptr && block >= 0 &&
           ((block < blockCount - 1 && length == static_cast<std::int32_t>(kBlockBytes)) ||
            (block == blockCount - 1 && length > 0 &&
             static_cast<std::int64_t>(block) * 1024 + length == GetFileSize()));
}

// The returned pointer keeps the callback alive while blocks are written through it, with
// callbackMutex_ already released.
std::shared_ptr<IDownloadFileCallback> DownloadFile::DataCallback() const {
    const std::lock_guard lock(callbackMutex_);
    return dataCallback_.lock();
}

// Takes one block that passed IsSoundBlock; the caller must hold the segments' mutex. The block is
// checked against the filler patterns, marked received, written and, if it was the last one
// needed, its segment is removed.
DownloadFile::Storing DownloadFile::StoreBlock(std::uint64_t sourceId, std::int32_t block, const std::uint8_t* data,
                                               std::int32_t length,
                                               const std::shared_ptr<IDownloadFileCallback>& callback, bool fromHttp,
                                               BlockWriteRun* run) {
    auto& segments = segments_.Segments();
    const auto found = std::find_if(segments.begin(), segments.end(), [&](const Segment& segment) {
        return !segment.IsComplete() && !segment.IsCancelled() && segment.Holds(block);
    });
    // No open segment wants the block: it was completed, cancelled or never asked for.
    if (found == segments.end()) return Storing::kTurnedAway;
    const std::int32_t pattern = FillerPattern(data, length);
    // Matching a pattern is not enough to refuse a block, since real content may look the same.
    // MarkFiller decides, and if it returns false the block is stored like any other.
    if (pattern != 0 && found->MarkFiller(block, sourceId)) {
        badSources_.insert(sourceId);
        char line[96];
        std::snprintf(line, sizeof line, "peerId:%d-blockId:%d-bufferfuture:%d", static_cast<int>(sourceId), block,
                      pattern);
        common::Log(line, "", 0);
        return Storing::kTurnedAway;
    }
    if (!found->SetBlockState(block, BlockEntry::kReceived)) return Storing::kTurnedAway;
    auto& written = segments_.WrittenBlocks();
    const auto bit = static_cast<std::size_t>(block);
    // These bytes already went to the callback, so they are not written again.
    if (callback && bit < written.size() && written[bit]) return Storing::kDuplicate;
    if (callback) {
        if (bit < written.size()) written[bit] = true;
        const std::int64_t offset = static_cast<std::int64_t>(block) * 1024;
        // With a run, neighbouring blocks are gathered into one write; without one, each goes out
        // at once.
        if (run != nullptr) {
            run->Add(callback, data, length, offset);
        } else {
            callback->OnData(data, length, offset);
        }
    }
    // Remembered so that a peer's later copy of this block is not held against the peer.
    if (fromHttp && bit < segments_.HttpBlocks().size()) segments_.HttpBlocks()[bit] = true;
    if (found->IsComplete()) {
        // Both checks read the segment, so they must come before the erase, which invalidates the
        // iterator.
        if (segments_.BigRunBlock() == found->FirstBlock()) segments_.SetBigRunBlock(-1);
        if (found->FirstBlock() == 0) segments_.SetHeadComplete(true);
        segments.erase(found);
    }
    return Storing::kStored;
}

// Handles one block from a peer or an HTTP source: push bookkeeping first, then the size check,
// storing, and the accounting of source and statistics. The result tells OnPushResponse how to
// judge the peer.
DownloadFile::Intake DownloadFile::OnBlockReceived(std::uint64_t sourceId, std::int32_t block, const std::uint8_t* data,
                                                   std::int32_t length, DownloadSource* session,
                                                   const TResponseBlockData* holder, BlockWriteRun* run) {
    if (session != nullptr && holder != nullptr && holder->pushItem) {
        // When a run is passed the follow-up request is put off until the batch is done, and
        // SendOwedPushRequests sends it.
        session->OnPushResponse(*holder->pushItem, run != nullptr ? DownloadPusher::RequestTiming::kAfterBatch
                                                                  : DownloadPusher::RequestTiming::kNow);
        // The reply carries no block. Reporting it as stored keeps it from counting against the
        // peer.
        if (holder->pushItem->pushedBlockIndex == -1) return Intake::kStored;
        --blocksLeft_;
    }
    if (!IsSoundBlock(block, data, length)) return Intake::kUseless;
    ReportFileInfo();
    const bool fromHttp = session == nullptr && sourceId <= kLastHttpSourceId;
    const std::shared_ptr<IDownloadFileCallback> callback = DataCallback();
    Storing storing = Storing::kTurnedAway;
    bool fetchedByHttp = false;
    {
        const std::lock_guard lock(segments_.GetMutex());
        storing = StoreBlock(sourceId, block, data, length, callback, fromHttp, run);
        if (storing != Storing::kStored) {
            const auto& http = segments_.HttpBlocks();
            // Read under the lock, and only for a block that was not stored, to tell a late copy
            // from a useless one.
            fetchedByHttp = static_cast<std::size_t>(block) < http.size() && http[static_cast<std::size_t>(block)];
        }
    }
    const bool stored = storing == Storing::kStored;
    const Intake intake = stored ? Intake::kStored : fetchedByHttp ? Intake::kFetchedByHttp : Intake::kUseless;
    // A duplicate skips the source's accounting and the statistics.
    if (storing == Storing::kDuplicate) return intake;
    if (session != nullptr) {
        session->OnBlockData(length, holder != nullptr ? holder->requestSequence : 0,
                             holder != nullptr ? holder->echoToken : 0);
        ContinueRequests(*session, block);
    } else if (fromHttp) {
        // The slot hears of the block even if it was turned away, because its range has delivered
        // it all the same.
        for (const auto& slot : httpSources_) {
            if (static_cast<std::uint64_t>(slot->GetId()) == sourceId) slot->OnBlockDone(block);
        }
    }
    const std::lock_guard lock(statsMutex_);
    stats_.AddBlock(fromHttp, stored, length, session != nullptr && session->IsNat255(),
                    session != nullptr && session->IsFirstFamily());
    return intake;
}

// Splits a piece into blocks and stores them chunk by chunk. Each chunk goes through three steps:
// storing under the segments' mutex, telling the slot without it, and counting under statsMutex_.
void DownloadFile::TakeHttpPiece(std::int32_t sourceId, std::int32_t firstBlock, const std::vector<std::uint8_t>& bytes,
                                 BlockWriteRun& run) {
    const auto source = static_cast<std::uint64_t>(sourceId);
    const bool fromHttp = source <= kLastHttpSourceId;
    // Rounds up, so 2500 bytes make three blocks, the last with 452 bytes.
    const auto total = static_cast<std::int32_t>((bytes.size() + kBlockBytes - 1) / kBlockBytes);
    // Blocks a few at a time, each taken as `OnBlockReceived` takes it, but
    // every lock once for all of them: HTTP brings a thousand blocks a range.
    constexpr std::int32_t kChunk = HttpSource::kPieceBlocks;
    enum class Outcome : std::uint8_t { kSkipped, kNotStored, kStored };
    for (std::int32_t chunk = 0; chunk < total; chunk += kChunk) {
        const std::int32_t count = std::min(kChunk, total - chunk);
        // Zero-filled, which is kSkipped: blocks that fail the size check below stay out of the
        // accounting.
        std::array<Outcome, kChunk> outcomes{};
        const auto lengthOf = [&](std::int32_t i) {
            const std::size_t at = static_cast<std::size_t>(chunk + i) * kBlockBytes;
            return static_cast<std::int32_t>(std::min(kBlockBytes, bytes.size() - at));
        };
        const auto dataOf = [&](std::int32_t i) {
            return bytes.data() + static_cast<std::size_t>(chunk + i) * kBlockBytes;
        };
        bool anySound = false;
        // A chunk without a usable block takes no lock and does not trigger the file report.
        for (std::int32_t i = 0; i < count; ++i)
            anySound = IsSoundBlock(firstBlock + chunk + i, dataOf(i), lengthOf(i)) || anySound;
        if (!anySound) continue;
        ReportFileInfo();
        const std::shared_ptr<IDownloadFileCallback> callback = DataCallback();
        {
            const std::lock_guard lock(segments_.GetMutex());
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t block = firstBlock + chunk + i;
                if (!IsSoundBlock(block, dataOf(i), lengthOf(i))) continue;
                const Storing storing = StoreBlock(source, block, dataOf(i), lengthOf(i), callback, fromHttp, &run);
                // A duplicate becomes kSkipped, matching the early return in OnBlockReceived. A
                // block turned away is still counted.
                outcomes[static_cast<std::size_t>(i)] = storing == Storing::kStored      ? Outcome::kStored
                                                        : storing == Storing::kDuplicate ? Outcome::kSkipped
                                                                                         : Outcome::kNotStored;
            }
        }
        for (std::int32_t i = 0; i < count; ++i) {
            if (outcomes[static_cast<std::size_t>(i)] == Outcome::kSkipped || !fromHttp) continue;
            for (const auto& slot : httpSources_) {
                if (static_cast<std::uint64_t>(slot->GetId()) == source) slot->OnBlockDone(firstBlock + chunk + i);
            }
        }
        const std::lock_guard lock(statsMutex_);
        for (std::int32_t i = 0; i < count; ++i) {
            const Outcome outcome = outcomes[static_cast<std::size_t>(i)];
            if (outcome != Outcome::kSkipped)
                stats_.AddBlock(fromHttp, outcome == Outcome::kStored, lengthOf(i), false, false);
        }
    }
}

// Only the first failure takes effect, and code 0 is none. The segments are cleared and the flag
// set before the callback hears of it, so a call back into Fail does nothing.
void DownloadFile::Fail(std::int32_t code, bool httpDead) {
    if (code == 0 || failed_) return;
    ClearSegments();
    failed_ = true;
    std::shared_ptr<IDownloadFileCallback> callback;
    {
        const std::lock_guard lock(callbackMutex_);
        callback = dataCallback_.lock();
    }
    if (callback) callback->OnFail(static_cast<KDownErrorCode>(code), httpDead);
}

// Finds the data session, checks the sender, stores one block or a packed set, and judges the peer
// by the results. A peer that sent too much useless data is dropped; one with room again gets more
// work.
void DownloadFile::OnPushResponse(bool packed, const TResponseBlockData& record, BlockWriteRun* run) {
    DownloadSource* session = nullptr;
    if (const std::int32_t index = sources_.FindData(record.senderValue); index >= 0) {
        session = sources_.GetData(index);
    } else if (const std::int32_t cacheIndex = sources_.FindCacheData(record.senderValue); cacheIndex >= 0) {
        session = sources_.GetCacheData(cacheIndex);
    }
    // Only the peer we talk to may write into the file: the id it declares
    // is no proof, the address the datagram came from is.
    if (session == nullptr) return;
    const TPeerInfo& peer = session->GetPeer();
    if (record.from.addr != peer.addr || record.from.port != peer.port) return;
    // A dropped flooder waits for the sweep to remove it; what it still
    // sends is not even looked at.
    if (floodingPeers_.contains(peer.peerId)) return;
    session->SetReplyHandle(record.connection);
    const std::uint64_t sourceId = peer.peerId;
    // Read before the blocks are taken in, because they are what may make room for new pushes.
    const bool wasBusy = !session->CanPush();
    bool flooding = false;
    // A block HTTP brought first says nothing about the peer either way.
    const auto judge = [&](Intake intake) {
        // CountDelivery stands first in the expression, so each judged block is counted even after
        // one has set the flag.
        if (intake != Intake::kFetchedByHttp) flooding = session->CountDelivery(intake == Intake::kStored) || flooding;
    };
    if (!packed) {
        judge(OnBlockReceived(sourceId, static_cast<std::int32_t>(record.blockIndex), record.data.data(),
                              static_cast<std::int32_t>(record.data.size()), session, &record, run));
    } else {
        // Packed blocks are passed without the record, so the session gets 0 for sequence and
        // token.
        for (const PackedBlock& entry : ReadPackedBlocks(record.data, record.blockIndex)) {
            judge(OnBlockReceived(sourceId, entry.block, entry.bytes.data(),
                                  static_cast<std::int32_t>(entry.bytes.size()), session, nullptr, run));
        }
    }
    // Acted on only after the last block, since the loop above still uses the session.
    if (flooding) return DropFlooder(*session);
    // A pusher that drained below its busy mark takes the next run now: the
    // file pass comes only every few tens of milliseconds, and a fast peer
    // would sit idle until then.
    if (wasBusy && session->CanPush() && GetStatus() == kDownloading && !IsStopRequested() && !BehindHttpProxy()) {
        CheckSegmentsByPush();
    }
}

// Counterpart of kAfterBatch: after a batch taken with a run, this sends the requests the sessions
// held back.
void DownloadFile::SendOwedPushRequests() {
    for (std::int32_t i = 0; i < sources_.CountData(); ++i) sources_.GetData(i)->SendOwedPushRequest();
    for (std::int32_t i = 0; i < sources_.CountCacheData(); ++i) sources_.GetCacheData(i)->SendOwedPushRequest();
}

// The peer is listed first, which makes OnPushResponse ignore its further data. GiveUp comes last,
// after its pushes and requests were taken back.
void DownloadFile::DropFlooder(DownloadSource& session) {
    const TPeerInfo& peer = session.GetPeer();
    Trace("Peer(%s:%d %lld) 无效数据过多，断开。", peer.addr.ToString().c_str(), peer.port,
          static_cast<long long>(peer.peerId));
    floodingPeers_.insert(peer.peerId);
    // Its blocks go back at once, so HTTP and the other peers take them now
    // instead of after their time-outs.
    StopPushes(session);
    RemoveSessionRequests(session, false);
    session.GiveUp();
}

// Declares the download failed when neither HTTP nor peers can bring it further, and sets when the
// searches try again.
void DownloadFile::CheckFailure() {
    bool noHttp = false;
    bool httpDead = false;
    {
        const std::lock_guard lock(statsMutex_);
        noHttp = !urlManager_->HasEntries() || pureP2p_.load(std::memory_order_relaxed);
        // Dead means there were URLs and none works. A file without URLs, or one limited to peers,
        // has noHttp set instead, so the two are never both true.
        httpDead = (urlManager_->IsAllFailed() || httpRefused_) && !noHttp;
    }
    // A working URL and a known size are enough to go on without peers. With the size unknown the
    // peers are still examined.
    if (!noHttp && !httpDead && GetFileSize() > 0) return;
    // Every block is in: a peer search that ends now must not turn the
    // finished download into a failed one.
    if (!failed_ && GetFileSize() > 0 && !HasSegments()) return;
    // Without HTTP to learn the size from, peers that claim sizes no
    // majority can settle would hold the file until every search ran out.
    if (!failed_ && (noHttp || httpDead) && GetFileSize() == 0 && SizeVotesCannotAgree()) {
        Fail(kSizesDisagree, false);
    } else {
        // Stays as it is when CheckP2pFailure returns true without a code of its own, as behind an
        // HTTP proxy.
        std::int32_t code = kNoPeerPossible;
        if (!CheckP2pFailure(code)) return;
        Fail(code, httpDead);
    }
    Trace("无法获取源，五分钟以后重试");
    // 300000 ms are five minutes. The timers are set even if the failure had been reported before
    // and Fail did nothing.
    pcSearch_.SetTimer(kRetryAfterFailureMs);
    mobileSearch_.SetTimer(kRetryAfterFailureMs);
}

// True means that peers cannot help any more, with the reason in code; false means there is still
// something to wait for.
bool DownloadFile::CheckP2pFailure(std::int32_t& code) {
    // Behind an HTTP proxy no peer is ever taken, so listed peers must not
    // hold the decision off: the download would wait for them for good.
    if (BehindHttpProxy()) {
        Trace("Can't p2p by HTTP Proxy");
        return true;
    }
    if (HasSessions() || pcSearch_.PeerCount() > 0 || mobileSearch_.PeerCount() > 0) return false;
    // A refusal outranks the search results, so its own code is reported.
    if (refusalCode_ != 0) {
        code = refusalCode_;
        Trace("Can't p2p by seafile resource auth fail: %d", refusalCode_);
        return true;
    }
    // CanContinue may replace these with its own reason; a family that is not asked keeps the
    // default.
    std::int32_t pc = SeaFile::kReasonPoor;
    std::int32_t mobile = SeaFile::kReasonPoor;
    const std::int32_t limit = manager_.GetSearchCountLimit();
    const bool bothFamilies = quotaMode_.load(std::memory_order_relaxed) != 0;
    if ((primaryFamily_ == 1 || bothFamilies) && pcSearch_.CanContinue(pc, limit)) return false;
    if ((primaryFamily_ == 2 || bothFamilies) && mobileSearch_.CanContinue(mobile, limit)) return false;
    // Last chance: with no more votes to come, two equal ones or even one may settle the size.
    // That can unpark sessions, and if there are any the download goes on.
    if (GetFileSize() == 0 && DecideSizeFromVotes(true)) {
        UpdateFileSize();
        if (HasSessions()) return false;
    }
    Trace("P2P failed, error: pc %d, mobile %d", pc, mobile);
    // Only the primary family's reason is reported, even if both were searched.
    code = primaryFamily_ == 1 ? pc : mobile;
    return true;
}

}  // namespace plimo_p2p::detail
