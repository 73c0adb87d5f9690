// Connect and call-me requests to peers and the replies that come back.
#include "engine/net/network/Network.h"
#include "engine/p2p/adapter/ProtocolAdapter.h"
#include "engine/p2p/common/IFtpInfoProvider.h"
#include "engine/p2p/common/Trace.h"
#include "engine/p2p/file/DownloadFile.h"

#include <algorithm>
#include <map>
#include <random>

namespace plimo_p2p::detail {

namespace {

// What a connect step reports when the adapter could not send.
constexpr std::int32_t kNotSent = 1;
// SendConnect puts this value in the request instead of OwnNatType() when the session's IsNat255()
// holds.
constexpr std::uint8_t kOwnNat255 = 255;
// Votes for one size that settle it.
constexpr std::int32_t kWinningVotes = 3;
// Past this many votes without a winner the peers disagree for good.
constexpr std::size_t kDecidingVotes = 4;

// OnConnectReply switches on these values. A mode outside the three leaves the session in its
// list, but the reply is still counted in the statistics.
enum ReplyMode : std::uint8_t { kAccepted = 0, kNoFile = 1, kRefused = 2 };

}  // namespace

// The token is a random 64-bit value, drawn the first time a peer id is asked for and then kept,
// XORed with that id. Connect and call-me requests to the same peer therefore carry the same
// token. A stored value of 0x10 and peer id 0x3 give 0x13 each time.
std::uint64_t DownloadFile::GetRequesterToken(std::uint64_t peerId) {
    const std::lock_guard lock(nonceMutex_);
    // An entry that exists is left untouched, so the random value is drawn only when the insertion
    // really happened.
    auto [entry, made] = requesterNonces_.try_emplace(peerId, 0);
    if (made) {
        std::random_device device;
        // One draw gives 32 bits, hence two draws. The cast must come before the shift, since
        // shifting a 32-bit value by 32 is undefined.
        entry->second = (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    return entry->second ^ peerId;
}

// Both request kinds take their list from here, so a peer is offered the same extensions whichever
// way it is reached. The list is empty while the manager does not offer push.
std::vector<std::uint16_t> DownloadFile::OfferedExtensions() const {
    if (!manager_.IsPushOffered()) return {};
    return {DownloadSource::kPushExtension};
}

// Returns 0 once the request is out and kNotSent otherwise. The adapter's result is inverted: true
// means it could not send. Without a network both the requester id and the own id go out as 0.
std::int32_t DownloadFile::SendConnect(DownloadSource& session) {
    // The wait is marked ahead of the send and whatever its outcome; OnConnectReply ends it with
    // EndWait.
    session.MarkWaitStart();
    const TPeerInfo& peer = session.GetPeer();
    const std::uint8_t nat = session.IsNat255() ? kOwnNat255 : OwnNatType();
    const auto requesterId = network_ != nullptr ? static_cast<std::uint32_t>(network_->GetAppCounterBase()) : 0U;
    const auto ownId = network_ != nullptr ? static_cast<std::uint64_t>(network_->GetPeerId()) : 0U;
    const std::vector<std::uint16_t> extensions = OfferedExtensions();
    const bool failed = manager_.GetAdapter(peer.family)
                            .SendConnectRequest(session, requesterId, hash_, GetFileSize(), nat, ownId, extensions,
                                                GetRequesterToken(peer.peerId));
    return failed ? kNotSent : 0;
}

// Asks a peer to contact us, using the address and port known so far. The reply to the request
// arrives through target.send, which may correct the session's address by way of OnCallMeAnswer;
// the connect reply itself is handled by OnConnectReply.
std::int32_t DownloadFile::SendCallMe(DownloadSource& session) {
    session.MarkWaitStart();
    const TPeerInfo& peer = session.GetPeer();
    CallMeTarget target;
    target.address = peer.addr;
    // This field takes just the low 32 bits of the id, while the token below is made from the full
    // 64-bit id.
    target.peerId = static_cast<std::uint32_t>(peer.peerId);
    target.extensionTags = OfferedExtensions();
    target.token = GetRequesterToken(peer.peerId);
    target.session = &session;
    // Runs on a network thread, maybe after this file is gone: the answer
    // travels to the worker, which runs it only while the file is still in
    // the manager's table, and finds the session again by its peer id.
    target.send = [this, manager = &manager_, id = id_](std::uint64_t peerId, std::uint8_t refused, std::uint32_t,
                                                        const communicate::TSockAddr& address) {
        manager->PostToFile(id, [this, peerId, refused, address] {
            // A refusal, a wildcard address or port 0 changes nothing: the session keeps the
            // address it had.
            if (refused == 0 && !address.addr.IsAny() && address.port != 0) OnCallMeAnswer(peerId, address);
        });
    };
    const auto requesterId = network_ != nullptr ? static_cast<std::uint32_t>(network_->GetAppCounterBase()) : 0U;
    const auto ownId = network_ != nullptr ? static_cast<std::uint64_t>(network_->GetPeerId()) : 0U;
    const bool failed =
        manager_.GetAdapter(peer.family).SendCallMe(requesterId, ownId, hash_, GetFileSize(), peer.port, target);
    return failed ? kNotSent : 0;
}

// The answer was queued, so the session may have left both connecting lists by now; it is then
// ignored.
void DownloadFile::OnCallMeAnswer(std::uint64_t peerId, const communicate::TSockAddr& address) {
    if (DownloadSource* session = FindConnectingSession(peerId)) session->SetAddress(address.addr, address.port);
}

// Looks in the ordinary connecting list first and in the cache list second, and gives nullptr if
// the peer is in neither. DropConnectingSession must keep the same order, so that it removes the
// session found here.
DownloadSource* DownloadFile::FindConnectingSession(std::uint64_t peerId) const {
    if (const std::int32_t index = sources_.FindConnecting(peerId); index >= 0) return sources_.GetConnecting(index);
    if (const std::int32_t index = sources_.FindCacheConnecting(peerId); index >= 0)
        return sources_.GetCacheConnecting(index);
    return nullptr;
}

// An id that is in neither list is ignored. A session pointer got earlier for this id must not be
// used after the call.
void DownloadFile::DropConnectingSession(std::uint64_t peerId) {
    if (const std::int32_t index = sources_.FindConnecting(peerId); index >= 0) {
        sources_.RemoveConnecting(index, true);
    } else if (const std::int32_t cacheIndex = sources_.FindCacheConnecting(peerId); cacheIndex >= 0) {
        sources_.RemoveCacheConnecting(cacheIndex, true);
    }
}

// Tells whether the relay named in a reply is one this session could have used. If the session has
// a full address, the relay must equal it in both address and port. Otherwise it must be a call-me
// server known to the network, and there the port is not compared.
bool DownloadFile::IsRelayInUse(const DownloadSource& session, const communicate::TSockAddr& relay) const {
    if (!session.NeedsRelay()) return false;
    const TPeerInfo& peer = session.GetPeer();
    if (!peer.addr.IsAny() && peer.port != 0) return relay.addr == peer.addr && relay.port == peer.port;
    return network_ != nullptr && network_->IsServerAddress(ProtocolAdapter::kCallMeServerType, relay.addr);
}

bool DownloadFile::ReplyMatches(const DownloadSource& session, const TResponseSetSumID& reply) const {
    // Without these checks anyone who knows the hash and a peer id could
    // take over or end the session, vote on the size, or aim the session's
    // datagrams at a host of their choosing.
    if (!session.MayMoveTo(reply.from)) return false;
    // Outside the first family the echoed sequence number decides alone. The relay and address
    // tests below are for the first family.
    if (!session.IsFirstFamily()) return session.SentSequence(reply.sequence);
    // Any sender can flag a fragment forwarded and name another sender in
    // its head; only the relay that carried our call-me hands replies on.
    const bool forwarded = !reply.relay.addr.IsAny() || reply.relay.port != 0;
    if (forwarded && !IsRelayInUse(session, reply.relay)) return false;
    const TPeerInfo& peer = session.GetPeer();
    // Peers of NAT type 0 or 1 must answer from exactly the address and port we hold. Other types
    // may answer from elsewhere, within what MayMoveTo allowed above.
    if (peer.natType == 0 || peer.natType == 1) return reply.from.addr == peer.addr && reply.from.port == peer.port;
    return true;
}

// Returns true when the question is closed, by a size or by failure. With votes 100, 100, 200, 200
// it stays open, as four is not more than kDecidingVotes. A fifth vote for 100 wins, while a fifth
// for 300 fails the file.
bool DownloadFile::AddSizeVote(std::uint64_t peerId, std::int64_t size) {
    if (GetFileSize() != 0 || size <= 0) return false;
    // Keyed by peer id, so a peer that answers twice replaces its vote instead of adding one.
    sizeVotes_[peerId] = size;
    const bool decided = DecideSizeFromVotes(false) || sizeVotes_.size() > kDecidingVotes;
    // Tests the size rather than the result above, because the size may also have been set by
    // another thread. Code 15 is the one DownloadFileIntake.cpp calls kSizesDisagree.
    if (GetFileSize() > 0) UpdateFileSize();
    else if (decided) Fail(15, false);
    return decided;
}

// With allowFew set, weaker agreement is accepted; CheckP2pFailure asks for that when the searches
// have nothing more to bring. True means the size is known, though not that it is the winner found
// here.
bool DownloadFile::DecideSizeFromVotes(bool allowFew) {
    if (GetFileSize() != 0) {
        sizeVotes_.clear();
        return true;
    }
    std::map<std::int64_t, std::int32_t> counts;
    for (const auto& vote : sizeVotes_) ++counts[vote.second];
    std::int64_t winner = 0;
    // Ascending: the smallest size that enough peers agree on wins.
    for (const auto& [size, count] : counts) {
        if (count >= kWinningVotes) {
            winner = size;
            break;
        }
    }
    // All voters must name one size. Two votes then suffice, and a single vote suffices only if
    // there is no URL. So two votes for 5000 settle it, but one for 5000 and one for 6000 do not.
    if (winner == 0 && allowFew && counts.size() == 1) {
        const auto& [size, count] = *counts.begin();
        bool hasUrl = false;
        {
            const std::lock_guard lock(statsMutex_);
            hasUrl = urlManager_->HasEntries();
        }
        if (count >= 2 || (count == 1 && !hasUrl)) winner = size;
    }
    if (winner == 0) return false;
    {
        // As in `SetFileSize`: an engine thread may set the size meanwhile.
        const std::lock_guard lock(statsMutex_);
        std::int64_t unknown = 0;
        // Stores the winner only over an unknown size of 0. A size set meanwhile by another thread
        // stays, so callers must read GetFileSize() again.
        fileSize_.compare_exchange_strong(unknown, winner, std::memory_order_relaxed);
    }
    sizeVotes_.clear();
    return true;
}

// True when even a vote for the leading size from everyone still expected could not reach
// kWinningVotes. Sizes with one vote each and nobody to come give 1 < 3, so true. Two sessions
// still connecting give 3, so false. Fewer than two different sizes are no disagreement.
bool DownloadFile::SizeVotesCannotAgree() const {
    std::map<std::int64_t, std::int32_t> counts;
    for (const auto& vote : sizeVotes_) ++counts[vote.second];
    if (counts.size() < 2) return false;
    std::int32_t most = 0;
    for (const auto& entry : counts) most = std::max(most, entry.second);
    std::int32_t toCome = pcSearch_.PeerCount() + mobileSearch_.PeerCount();
    for (std::int32_t i = 0; i < sources_.CountConnecting(); ++i) {
        // Only sessions in these two connecting states count as votes still to come; the searches'
        // listed peers were added above.
        const std::uint32_t state = sources_.GetConnecting(i)->GetState();
        if (state == DownloadSource::kConnectingByRelay || state == DownloadSource::kConnectingDirect) ++toCome;
    }
    return most + toCome < kWinningVotes;
}

// To be called once the size is set. The segments are built first, so that sessions unparked by
// the second call find work.
void DownloadFile::UpdateFileSize() {
    BuildSegmentsForSize();
    UnparkBySize();
}

// Takes a reply only for a session still connecting and only if ReplyMatches accepts it. A refusal
// or missing file drops the session, and an acceptance connects, marks or parks it depending on
// what is known of the size.
void DownloadFile::OnConnectReply(const TResponseSetSumID& reply, std::uint32_t receiveTime) {
    const std::int32_t status = GetStatus();
    if (status < 1 || status > 3) return;
    DownloadSource* const session = FindConnectingSession(reply.peerId);
    if (session == nullptr || !ReplyMatches(*session, reply)) return;
    session->SetReplyHandle(reply.connection);
    session->EndWait(*this);
    // These flags are copied because a refusal removes the session before the statistics at the
    // end need them.
    const bool relay = session->NeedsRelay();
    const bool nat255 = session->IsNat255();
    const bool firstFamily = session->IsFirstFamily();
    // This is the size before the reply's own vote, and both the choice below and the statistics
    // use it.
    const std::int64_t fileSize = GetFileSize();
    const TPeerInfo& peer = session->GetPeer();
    const std::string address = peer.addr.ToString();
    const auto id = static_cast<long long>(peer.peerId);
    switch (reply.mode) {
        case kRefused:
        case kNoFile:
            if (reply.mode == kRefused) {
                // A peer that refuses still knows the file, so its size counts as a vote. One that
                // lacks the file casts none.
                AddSizeVote(reply.peerId, reply.fileSize);
                Trace("Peer(%s:%d %lld NT:%d) 连接返回成功(对方拒绝), %lld", address.c_str(), peer.port, id,
                      peer.natType, static_cast<long long>(reply.fileSize));
            } else {
                Trace("Peer(%s:%d %lld NT:%d) 连接返回成功(文件不存在)", address.c_str(), peer.port, id, peer.natType);
            }
            // The requests have to go back while the session still exists, so this comes before
            // the drop.
            RemoveSessionRequests(*session, true);
            DropConnectingSession(reply.peerId);
            break;
        case kAccepted: {
            const bool cacheSession = sources_.FindConnecting(reply.peerId) < 0;
            // May move the session to the address the reply came from, so the forward target below
            // is read from the session again.
            session->OnConnectReply(reply.from.port, reply.fileSize, receiveTime, reply.extensions, reply.from.addr);
            if (network_ != nullptr) {
                session->KeepForwardTarget(
                    network_->AddForwardTarget({session->GetPeer().addr, session->GetPeer().port}));
            }
            if (cacheSession) sources_.SortCacheConnecting();
            else sources_.SortConnecting();
            if (fileSize > 0 && fileSize == reply.fileSize) {
                session->SetConnected(reply.name, false);
                const TPeerInfo& now = session->GetPeer();
                Trace("Peer(%lld %s:%d [Source:%lld %s:%d] NT:%d) 连接返回成功,RTT=%d,FileName=%s", id,
                      now.addr.ToString().c_str(), now.port, static_cast<long long>(reply.peerId),
                      reply.from.addr.ToString().c_str(), reply.from.port, now.natType,
                      static_cast<int>(session->GetRtt()), reply.name.c_str());
            } else if (fileSize > 0) {
                // The file's size is known and the peer's differs: the session is marked and does
                // not become connected.
                session->SetSizeMismatch();
            } else {
                // With the size still unknown the session is connected provisionally. An ordinary
                // one is parked until UpdateFileSize unparks it; a cache session is not parked.
                session->SetConnected(reply.name, true);
                if (!cacheSession) sources_.Park(*session);
            }
            // After the session is parked, so that a size settled now unparks it.
            AddSizeVote(reply.peerId, reply.fileSize);
            break;
        }
        default: break;
    }
    const std::lock_guard lock(statsMutex_);
    // Reached for unknown modes too. The reply that settles an unknown size counts as not
    // matching, since fileSize was still 0 when it was read.
    stats_.AddConnectReply(reply.mode, reply.fileSize == fileSize, relay, nat255, firstFamily);
}

}  // namespace plimo_p2p::detail
