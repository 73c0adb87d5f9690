// The resource search of both families, the intake of the peers it finds
// and the handing back and saving of peers.
#include "engine/net/network/Network.h"
#include "engine/p2p/adapter/ProtocolAdapter.h"
#include "engine/p2p/common/IFtpInfoProvider.h"
#include "engine/p2p/common/Trace.h"
#include "engine/p2p/file/CachePeerProvider.h"
#include "engine/p2p/file/DownloadFile.h"

#include <algorithm>

namespace plimo_p2p::detail {

namespace {

// A search whose NAT type is not our own claims the unknown type.
constexpr std::uint8_t kUnknownNat = 3;
// Pause in milliseconds after too many unanswered searches.
constexpr std::int32_t kLongWaitMs = 60000;
// Timer value in milliseconds once further searching promises little: the count limit is reached,
// the search is not rich, or a refusal stands.
constexpr std::int32_t kGiveUpWaitMs = 300000;
// Pause in milliseconds after a server answered that it is busy.
constexpr std::int32_t kBusyServerWaitMs = 10000;
// Up to this many unanswered searches are followed at once by another one; beyond it comes the
// long wait.
constexpr std::int32_t kMaxOutstanding = 7;
// Peers taken in one pass for each download wanted, so that some may fail to connect.
constexpr std::int32_t kMaxTakenPerPass = 5;
// Upper bound of the peers held per family, whatever the number wanted.
constexpr std::int32_t kMaxHeld = 40;
constexpr std::int32_t kCacheDataWanted = 2;
constexpr std::uint16_t kStatusPeers = 144;
constexpr std::uint16_t kStatusBusy = 145;

// Refusal codes of the answer statuses 146 to 148.
std::int32_t RefusalOf(std::uint16_t status) {
    // A result of 0 means the status is not a known refusal; OnReceiveSeaFile then leaves the
    // stored code as it is.
    switch (status) {
        case 146: return 11;
        case 147: return 12;
        case 148: return 16;
        default: return 0;
    }
}

// Phantom entries of a list that announces more peers than it carries.
bool IsReachable(const TPeerInfo& peer) { return peer.peerId != 0 && !peer.addr.IsAny() && peer.port != 0; }

}  // namespace

// The server index is set again after Reset, from the network's current choice for that server
// type. Without a network the index stays as Reset left it.
void DownloadFile::ResetSearchRecords() {
    for (SeaFile* search : {&pcSearch_, &mobileSearch_}) {
        search->Reset();
        if (network_ != nullptr) search->SetServerIndex(network_->GetServerIndex(search->GetServerType()));
    }
}

bool DownloadFile::HasSessions() const { return sources_.CountActive() > 0; }

// Peers of kinds 1 and 2 go to the cache of their family, which is created on first use; other
// kinds are dropped. Repeated calls append to what is already cached.
void DownloadFile::LoadCachedSources(const PeerMap& peers) {
    for (const auto& [kind, list] : peers) {
        std::unique_ptr<CachePeerProvider>& cache = kind == 1 ? firstCache_ : secondCache_;
        if (kind != 1 && kind != 2) continue;
        if (!cache) cache = std::make_unique<CachePeerProvider>();
        cache->Append(list);
    }
}

// Searches the primary family at once. The timer is armed first, so that CheckSearch notices if no
// answer comes.
void DownloadFile::StartQuickSearch() {
    SeaFile& search = primaryFamily_ == 1 ? pcSearch_ : mobileSearch_;
    search.SetTimer(manager_.GetQuickSearchInterval());
    SearchResource(search);
}

std::uint8_t DownloadFile::OwnNatType() const {
    return network_ != nullptr ? static_cast<std::uint8_t>(network_->GetNatType()) : kUnknownNat;
}

// Sends one query, in the short or the full form. It does nothing while a query is pending or a
// refusal code stands; the code is cleared when a server answers with a peer list. The pending
// mark set here stays even if sending fails, so a failed send is handled by the timer just like a
// missing answer.
void DownloadFile::SearchResource(SeaFile& search) {
    if (search.IsPending() || refusalCode_ != 0) return;
    search.SetPending(1);
    const bool focus = GetFocus();
    {
        // The search flags only gather: once a query went out with focus or a flag set, the record
        // keeps it.
        const std::lock_guard lock(statsMutex_);
        search.OnSearchSent();
        searchedWithFocus_ = searchedWithFocus_ || focus;
        searchedWithProviderFlag_ = searchedWithProviderFlag_ || providerFlag_.load(std::memory_order_relaxed);
        searchedWithSearchFlag_ = searchedWithSearchFlag_ || searchFlag_.load(std::memory_order_relaxed);
    }
    const std::int32_t sent = search.GetSent();
    // When the second query goes out and the outstanding count is also 2, it goes to all servers
    // instead of the chosen one.
    const bool toAllServers = sent == 2 && search.GetOutstanding() == 2;
    ProtocolAdapter& adapter = *search.GetReceiver();
    bool ok = false;
    if (shortSearchForm_) {
        // The first two queries state our own NAT type, later ones the unknown type.
        const std::uint8_t nat = sent <= 2 ? OwnNatType() : kUnknownNat;
        ok = adapter.SendSourceQuery(hashSum_, search.GetServerIndex(), hash_, focus,
                                     static_cast<std::uint8_t>(downloadKind_), nat, toAllServers);
    } else {
        mobilep2p::push::SourceQuery query;
        // Without a network the identity fields keep their defaults and the query is sent all the
        // same.
        if (network_ != nullptr) {
            query.appVersion = network_->GetAppVersion();
            query.requesterId = static_cast<std::uint32_t>(network_->GetAppCounterBase());
            query.appShortValue = static_cast<std::uint8_t>(network_->GetAppShortValue());
            query.appText = network_->GetAppText();
            query.machineId = network_->GetMachineId();
            query.appId = network_->GetAppId();
            query.requesterId64 = static_cast<std::uint64_t>(network_->GetPeerId());
            const auto [first, second] = network_->GetAppPair();
            query.appPair = {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(second)};
            query.appList = network_->GetAppList();
            query.idText = network_->GetIdText();
        }
        query.option = static_cast<std::uint16_t>(requestValue1_);
        query.downloadKind = static_cast<std::uint8_t>(downloadKind_);
        // The full form differs from the short one after the second query: odd ones state our own
        // NAT type and even ones the unknown type. Queries 1, 2, 3 and 5 thus carry our own, 4 and
        // 6 the unknown one.
        query.natType = sent <= 2 || sent % 2 == 1 ? OwnNatType() : kUnknownNat;
        std::copy(hash_.begin(), hash_.end(), query.hash.begin());
        query.text1 = requestText1_;
        query.text2 = requestText1_;
        query.text3 = requestTexts_[0];
        query.text4 = requestTexts_[1];
        query.text5 = requestTexts_[2];
        query.text6 = requestTexts_[3];
        query.value2 = static_cast<std::uint32_t>(requestValue2_);
        ok = adapter.SendFullSourceQuery(hashSum_, search.GetServerIndex(), query, toAllServers);
    }
    search.MarkSent();
    if (ok) Trace("%s 第 %d 次检索资源信息 INDEX=%d", search.GetName().c_str(), sent, search.GetServerIndex());
    else Trace("%s 第 %d 次检索资源信息失败，错误代码：%d", search.GetName().c_str(), sent, 1);
}

// True when there are URLs on record but no HTTP source at work. It locks statsMutex_ itself, so
// callers must not hold that mutex.
bool DownloadFile::OnlyUrlsLeft() const {
    bool hasUrl = false;
    {
        const std::lock_guard lock(statsMutex_);
        hasUrl = urlManager_->HasEntries();
    }
    return hasUrl && httpSources_.empty();
}

// Drives one family's search by its timer. A due timer with a pending query means that no answer
// came; a due timer without one allows a fresh search if more peers are wanted and none are left;
// an unset timer starts the first search.
void DownloadFile::CheckSearch(SeaFile& search, bool wantMore) {
    switch (search.GetTimerState()) {
        case SeaFile::kTimerDue:
            if (search.IsPending()) {
                // The mark must go before the retry below, since SearchResource returns at once
                // while a query is pending.
                search.SetPending(0);
                if (network_ != nullptr)
                    network_->ReportServer(hashSum_, search.GetServerType(), "", search.GetServerIndex());
                const std::int32_t outstanding = search.GetOutstanding();
                Trace("%s 第 %d 次检索资源信息失败，服务器 %d 没有回应。超时次数 %d", search.GetName().c_str(),
                      search.GetSent(), search.GetServerIndex(), outstanding);
                // After at least two unanswered queries and no answer so far, a file in retry mode
                // that has nothing but unused URLs gives up with code 2 instead of trying more
                // servers.
                if (outstanding > 1 && retryMode_.load(std::memory_order_relaxed) && search.GetAnswered() == 0 &&
                    OnlyUrlsLeft()) {
                    Fail(2, false);
                    return;
                }
                // Each server gets two chances: the index moves on when the count of unanswered
                // queries is even.
                if (outstanding % 2 == 0 && network_ != nullptr)
                    search.SetServerIndex(network_->NextServerIndex(search.GetServerType(), search.GetServerIndex()));
                if (outstanding > kMaxOutstanding) {
                    // No query is sent and the pending mark is already cleared, so when this wait
                    // ends the search resumes through the branch below, if peers are wanted and
                    // none are held.
                    search.SetTimer(kLongWaitMs);
                    if (!HasSessions()) Trace("获取源超时，一分钟后再尝试");
                } else {
                    search.SetTimer(manager_.GetSearchInterval());
                    SearchResource(search);
                }
            } else if (search.PeerCount() == 0 && wantMore) {
                // With no query outstanding the repeat runs at half the usual pace.
                search.SetTimer(2 * manager_.GetSearchInterval());
                SearchResource(search);
            }
            return;
        case SeaFile::kTimerUnset:
            if (wantMore) {
                search.SetTimer(manager_.GetQuickSearchInterval());
                SearchResource(search);
            }
            return;
        default: return;
    }
}

// Says whether a family may be searched and how many of the peers it may provide. The percentage
// is the part of the family that is not primary. In mode 2 both families share until the other one
// is settled, in mode 1 the second waits for the primary to settle, and in mode 0 only the primary
// is used.
std::pair<bool, std::int32_t> DownloadFile::GetFamilyShare(std::int32_t family, const SeaFile& other,
                                                           std::int32_t limit) const {
    const bool primary = primaryFamily_ == family;
    const std::int32_t percent = quotaPercent_.load(std::memory_order_relaxed);
    switch (quotaMode_.load(std::memory_order_relaxed)) {
        case 2:
            if (primary && !other.IsSettled() && percent != 0) {
                // With a limit of 10 and 30 percent the primary gets 70 * 10 / 100 + 1 = 8, and
                // the other family 4 by the formula below. The added 1 keeps a small share from
                // rounding down to 0, so the two may together exceed the limit.
                return {percent != 100, percent == 100 ? 0 : (100 - percent) * limit / 100 + 1};
            }
            if (!primary && !other.IsSettled() && percent != 100) {
                return {percent != 0, percent == 0 ? 0 : percent * limit / 100 + 1};
            }
            // Reached when the other family is settled or has no part of the quota; this family
            // may then fill the whole limit.
            return {true, limit};
        case 1:
            if (!primary && !other.IsSettled()) return {false, 0};
            return {true, limit};
        case 0:
            if (!primary) return {false, 0};
            return {true, limit};
        default: return {false, 0};
    }
}

std::pair<bool, std::int32_t> DownloadFile::GetFirstFamilyShare(std::int32_t limit) const {
    return GetFamilyShare(1, mobileSearch_, limit);
}

std::pair<bool, std::int32_t> DownloadFile::GetSecondFamilyShare(std::int32_t limit) const {
    return GetFamilyShare(2, pcSearch_, limit);
}

// Searches where a family's cached peers do not cover its share, then starts waiting sources and
// tops up from the peers found. The searches run in any status, the starting of downloads only in
// status 2 or 3.
void DownloadFile::FindSources() {
    const std::int32_t active = sources_.CountData();
    const std::int32_t cached1 = firstCache_ ? firstCache_->Count() : 0;
    const std::int32_t cached2 = secondCache_ ? secondCache_->Count() : 0;
    const std::int32_t limit =
        manager_.GetPeerLimit(downloadKind_, GetFocus(), providerFlag_.load(std::memory_order_relaxed));
    auto [search1, share1] = GetFirstFamilyShare(limit);
    auto [search2, share2] = GetSecondFamilyShare(limit);
    // A family with enough cached peers is not searched; one without a cache always is.
    if (search1 && (!firstCache_ || cached1 < share1)) CheckSearch(pcSearch_, active < limit);
    if (search2 && (!secondCache_ || cached2 < share2)) CheckSearch(mobileSearch_, active < limit);
    std::int32_t cacheWanted = 0;
    if (extraOption_.load(std::memory_order_relaxed) && primaryFamily_ == 1 &&
        quotaMode_.load(std::memory_order_relaxed) == 0) {
        // Mode 0 shuts out the family that is not primary, so this option has to search it on its
        // own account. The number wanted may fall to 0 or below, which TakeFreeSources treats as
        // nothing to take.
        cacheWanted = kCacheDataWanted - sources_.CountCacheData();
        CheckSearch(mobileSearch_, active < limit);
    }
    const std::int32_t status = GetStatus();
    if (status != 2 && status != 3) return;
    if (active < limit) {
        // StartDownloads lowers this to the number still missing. At 0 the waiting sources were
        // enough and no new peers are needed.
        std::int32_t wanted = limit - active;
        const WaitingCounts have = sources_.StartDownloads(wanted, share1, share2, cacheWanted);
        if (wanted == 0) return;
        TakeFreeSources(firstCache_.get(), pcSearch_, share1, have.firstFamily, false);
        TakeFreeSources(secondCache_.get(), mobileSearch_, share2, have.secondFamily, false);
        TakeFreeSources(secondCache_.get(), mobileSearch_, cacheWanted, have.cache, true);
    } else if (quotaMode_.load(std::memory_order_relaxed) != 0) {
        // All places are taken, so a new peer can get in only by replacing a slow one. This is
        // tried when the quota mode is not 0.
        std::int32_t wanted = limit;
        const WaitingCounts have = sources_.ReplaceSlowSource(*this, wanted, share1, share2);
        if (wanted == 0) return;
        TakeFreeSources(firstCache_.get(), pcSearch_, share1, have.firstFamily, false);
        TakeFreeSources(secondCache_.get(), mobileSearch_, share2, have.secondFamily, false);
    }
}

// Moves peers from the cache and the search results into the source list. It stops when three
// waiting peers per wanted download, or 40 in all, are already held. With 4 wanted and 10 held, it
// asks for min(40 - 10, 5 * 4) = 20.
void DownloadFile::TakeFreeSources(CachePeerProvider* cache, SeaFile& search, std::int32_t wanted, std::int32_t have,
                                   bool cacheSessions) {
    // The cached peers count too: a download started from the caches has
    // not searched yet and would otherwise never take them.
    const std::int32_t held = search.PeerCount() + (cache ? cache->Count() : 0);
    if (wanted <= 0 || have >= 3 * wanted || have >= kMaxHeld || held == 0) return;
    const std::int32_t n = std::min(kMaxHeld - have, kMaxTakenPerPass * wanted);
    const TakenCounts taken = search.Take(cache, n, [this, cacheSessions](const TPeerInfo& peer) {
        // Refusing here keeps unusable entries and peers known for flooding from becoming sources.
        if (!IsReachable(peer) || floodingPeers_.contains(peer.peerId)) return false;
        return cacheSessions ? sources_.AddCacheSource(peer) : sources_.AddSource(peer);
    });
    // The lock is taken after Take has returned, so the callback above runs without it.
    const std::lock_guard lock(statsMutex_);
    stats_.AddTaken(taken.taken, taken.firstFamily, taken.otherFamily);
    stats_.AddRelayTaken(taken.relay);
}

// Handles a server's answer. An answer for another hash is ignored; for our own the server is
// reported even if the file is no longer downloading, and only then does the status end the work.
void DownloadFile::OnReceiveSeaFile(const TResponseSourceInfo& info) {
    if (!std::equal(info.hash.begin(), info.hash.end(), hash_.begin())) return;
    SeaFile& search = info.family == 1 ? pcSearch_ : mobileSearch_;
    if (network_ != nullptr)
        network_->ReportServer(hashSum_, search.GetServerType(), info.from.addr.ToString(), search.GetServerIndex());
    if (GetStatus() != kDownloading) return;
    {
        const std::lock_guard lock(statsMutex_);
        search.OnAnswer(info);
        stats_.AddAnswer(info);
    }
    // Only full-query answers carry a status other than a list.
    const bool hasError = info.status != kStatusPeers && info.extended != 0;
    if (info.status == kStatusPeers) {
        // A peer list lifts an earlier refusal, which lets SearchResource send again.
        refusalCode_ = 0;
        for (const TPeerInfo& peer : info.sources) {
            // Peers of NAT type 0 or 1 are put at the front, so they are tried before the others.
            if (IsReachable(peer)) search.AddPeer(peer.natType == 0 || peer.natType == 1, peer);
        }
    } else if (hasError) {
        if (info.status == kStatusBusy) {
            search.SetTimer(kBusyServerWaitMs);
        } else {
            if (const std::int32_t code = RefusalOf(info.status); code != 0) refusalCode_ = code;
            FailOnRefusal(refusalCode_);
        }
    }
    // This comes after the busy case on purpose of order: where both apply, the 300000 ms wait
    // replaces the 10000 ms one.
    if (search.GetSent() >= manager_.GetSearchCountLimit() || !search.IsRich() || refusalCode_ != 0)
        search.SetTimer(kGiveUpWaitMs);
    // An answer without an error that still brought too little ends a retry mode file with code 3,
    // if nothing but unused URLs is left.
    if ((info.status == kStatusPeers || !hasError) && !search.IsRich() && retryMode_.load(std::memory_order_relaxed) &&
        OnlyUrlsLeft()) {
        Fail(3, false);
    }
}

void DownloadFile::FailOnRefusal(std::int32_t code) {
    bool hasUrl = false;
    {
        const std::lock_guard lock(statsMutex_);
        hasUrl = urlManager_->HasEntries();
    }
    // The file may go on over HTTP, but the refusal code stays set, so no further searches are
    // sent.
    if (hasUrl && manager_.AllowHttpAfterRefusal()) return;
    Fail(code, false);
}

// Stores the peers worth trying again under the file's text, and does nothing without such a text.
// Data sessions are all saved, connecting ones only once they are connected.
void DownloadFile::SaveSources() {
    const std::string text = GetText();
    if (text.empty()) return;
    std::vector<TPeerInfo> peers;
    for (std::int32_t i = 0; i < sources_.CountData(); ++i) peers.push_back(sources_.GetData(i)->GetPeer());
    for (std::int32_t i = 0; i < sources_.CountConnecting(); ++i) {
        const DownloadSource* session = sources_.GetConnecting(i);
        if (session->GetState() == DownloadSource::kConnected) peers.push_back(session->GetPeer());
    }
    if (!peers.empty()) manager_.PutSources(text, peers);
}

void DownloadFile::ClearAllSessions() { sources_.ClearAll(*this, true, false); }

void DownloadFile::CheckTimeouts(bool secondTick) { sources_.CheckTimeouts(*this, secondTick); }

// The file size decides which parked sources can move on. Those that do are added to the connected
// counts, split by relay and family.
void DownloadFile::UnparkBySize() {
    const TakenCounts moved = sources_.UnparkBySize(GetFileSize());
    if (moved.taken <= 0) return;
    const std::lock_guard lock(statsMutex_);
    stats_.AddConnected(moved.taken, moved.relay, moved.firstFamily, moved.otherFamily);
}

// Puts a peer back into the search results of its own family, where TakeFreeSources can find it
// again; front decides at which end.
void DownloadFile::ReturnPeer(const DownloadSource& session, bool front) {
    (session.IsFirstFamily() ? pcSearch_ : mobileSearch_).AddPeer(front, session.GetPeer());
}

void DownloadFile::AddConnectTimeout() {
    const std::lock_guard lock(statsMutex_);
    stats_.AddConnectTimeout();
}

}  // namespace plimo_p2p::detail
