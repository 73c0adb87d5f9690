/*
 * Decides which byte ranges to download next and which running requests to end. Read ranges say
 * what is wanted, `done_` what is present and the requests what is under way; Plan compares the
 * three and returns ranges to start and tokens to cancel. It does not register the ranges it
 * returns: a range counts as running only after AddRequest, and its progress arrives through
 * OnData. Until the file size is known at most one range is planned, and only while no request
 * runs. Stop points are recomputed when requests are added or dropped, so that one request ends
 * where another already is.
 */
#include "engine/download/protocol/RangeScheduler.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace engine {
namespace {

// A gap of -1 is a range open to the end of a file of unknown size: all of
// it is missing.
bool IsMissing(const ByteRange& gap) { return gap.length > 0 || gap.length == -1; }

// Whether a kind has its own urgency: only one range of each such kind exists.
bool IsTracked(std::int32_t kind) { return kind != RangeScheduler::kOlderAdded; }

// How much the player waits for a kind: its position, then the newest
// look-ahead, the download range, older look-ahead.
int Rank(std::int32_t kind) {
    // Ranks begin at 1 because Plan reads a rank of 0 as a request that serves nothing and cancels
    // it.
    switch (kind) {
        case RangeScheduler::kMainRead: return 4;
        case RangeScheduler::kNewestAdded: return 3;
        case RangeScheduler::kDownloadRange: return 2;
        default: return 1;
    }
}

}  // namespace

void RangeScheduler::SetBlockSize(std::int32_t blockSize) {
    const std::lock_guard lock(mutex_);
    blockSize_ = blockSize;
}

void RangeScheduler::SetFileSize(std::int64_t size) {
    const std::lock_guard lock(mutex_);
    // A size already taken is never replaced, and Reset keeps it too, so a scheduler object stays
    // bound to one file size.
    if (size <= 0 || fileSize_ > 0) return;
    fileSize_ = size;
    for (Request& request : requests_) {
        if (request.length == -1) request.length = size - request.start;
    }
    // Ends are computed from start and length, so giving open requests a length makes the old stop
    // points stale.
    UpdateStopPoints();
}

// Keeps the download range at index 0: the other ranges are appended behind it, and a second call
// overwrites it in place. PlanUnknownSize relies on this when it reads the front entry. A length
// of 0 or below is stored as -1, open to the end.
void RangeScheduler::SetStart(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(mutex_);
    const ReadRange range{offset, length > 0 ? length : -1, kDownloadRange};
    if (!readRanges_.empty() && readRanges_.front().kind == kDownloadRange) {
        readRanges_.front() = range;
    } else {
        readRanges_.insert(readRanges_.begin(), range);
    }
}

void RangeScheduler::SetMainRange(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(mutex_);
    // A position whose bytes are all present needs no range, so the old main range is dropped
    // rather than moved. Otherwise the single main entry is updated in place, which keeps the kind
    // unique.
    const bool missing = IsMissing(ClipLocked(offset, length));
    const auto main =
        std::find_if(readRanges_.begin(), readRanges_.end(), [](const ReadRange& r) { return r.kind == kMainRead; });
    if (main == readRanges_.end()) {
        if (missing) readRanges_.push_back({offset, length, kMainRead});
    } else if (missing) {
        main->offset = offset;
        main->length = length;
    } else {
        readRanges_.erase(main);
    }
}

bool RangeScheduler::AddReadRange(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(mutex_);
    // Demoting before appending keeps one newest range at most, and keeps it behind all the older
    // added ones. RemoveReadRange counts on that order when it picks a successor from the back.
    for (ReadRange& range : readRanges_) {
        if (range.kind == kNewestAdded) range.kind = kOlderAdded;
    }
    readRanges_.push_back({offset, length, kNewestAdded});
    return true;
}

bool RangeScheduler::RemoveReadRange(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(mutex_);
    // Offset and length must match exactly, and only added ranges qualify, so a download or main
    // range with the same numbers stays. Of duplicates only the first is removed.
    const auto found = std::find_if(readRanges_.begin(), readRanges_.end(), [&](const ReadRange& r) {
        return (r.kind == kOlderAdded || r.kind == kNewestAdded) && r.offset == offset && r.length == length;
    });
    const bool removed = found != readRanges_.end();
    if (removed) readRanges_.erase(found);
    // The newest remaining look-ahead range takes over as the newest.
    for (auto range = readRanges_.rbegin(); range != readRanges_.rend(); ++range) {
        if (range->kind == kNewestAdded) break;
        if (range->kind == kOlderAdded) {
            range->kind = kNewestAdded;
            break;
        }
    }
    return removed;
}

void RangeScheduler::ResetDoneRanges() {
    const std::lock_guard lock(mutex_);
    done_.Clear();
}

void RangeScheduler::AddDoneRange(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(mutex_);
    done_.Add(offset, length);
}

void RangeScheduler::Reset() {
    const std::lock_guard lock(mutex_);
    readRanges_.clear();
    requests_.clear();
    done_.Clear();
}

// The expected position begins at the start offset, with no stop point until UpdateStopPoints
// finds another request in the way.
void RangeScheduler::AddRequest(std::int64_t token, std::int64_t start, std::int64_t length) {
    const std::lock_guard lock(mutex_);
    // With the size known no request stays open: an open one could serve nothing.
    if (length == -1 && fileSize_ > 0) length = fileSize_ - start;
    requests_.push_back({token, start, length, start, std::nullopt});
    UpdateStopPoints();
}

void RangeScheduler::RemoveRequest(std::int64_t token) {
    const std::lock_guard lock(mutex_);
    std::erase_if(requests_, [&](const Request& request) { return request.token == token; });
    UpdateStopPoints();
}

bool RangeScheduler::OnData(std::int64_t token, std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(mutex_);
    // The bytes count as present even when the token is no longer known, as with data that arrives
    // after Plan cancelled its request.
    done_.Add(offset, length);
    const auto request =
        std::find_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.token == token; });
    if (request == requests_.end()) return false;
    // Only data that continues exactly at the expected byte moves the position; other data is
    // recorded in `done_` alone.
    if (offset == request->current) request->current += length;
    return request->stop && request->current >= *request->stop;
}

std::int64_t RangeScheduler::FocusRequest() const {
    const std::lock_guard lock(mutex_);
    // Indexed by kind, with 0 for no request found, so a request with token 0 could not be told
    // from none. For each kind the first serving request in list order wins.
    std::array<std::int64_t, 4> servingByKind{};
    for (const ReadRange& range : readRanges_) {
        const ByteRange gap = ClipLocked(range.offset, range.length);
        if (!IsMissing(gap)) continue;
        for (const Request& request : requests_) {
            if (Serves(request, gap) && servingByKind[range.kind] == 0) servingByKind[range.kind] = request.token;
        }
    }
    // Older look-ahead is left out: a request that serves nothing else never gets the focus.
    for (const std::int32_t kind : {kMainRead, kNewestAdded, kDownloadRange}) {
        if (servingByKind[kind] != 0) return servingByKind[kind];
    }
    return 0;
}

void RangeScheduler::Plan(std::vector<ByteRange>& ranges, std::vector<std::int64_t>& cancels) {
    const std::lock_guard lock(mutex_);
    ranges.clear();
    cancels.clear();
    if (fileSize_ <= 0) {
        PlanUnknownSize(ranges);
        return;
    }

    enum class KindState { kAbsent, kUnserved, kServed };
    std::array<KindState, 4> kindStates{};
    std::vector<ByteRange> gaps;
    for (const ReadRange& range : readRanges_) {
        gaps.push_back(ClipLocked(range.offset, range.length));
        // A tracked range starts as unserved even if none of its bytes are missing; the IsMissing
        // test in the candidate loop keeps it from being planned.
        if (IsTracked(range.kind)) kindStates[range.kind] = KindState::kUnserved;
    }

    // Requests that serve nothing (or reached their stop point) end; the
    // others are kept with the rank of the most urgent range they serve.
    std::vector<bool> served(readRanges_.size(), false);
    std::vector<Request> kept;
    std::vector<int> keptRanks;
    for (const Request& request : requests_) {
        // A request at its stop point skips the loop, keeps rank 0 and is cancelled even if its
        // range still misses bytes.
        const bool stopped = request.stop && request.current >= *request.stop;
        int rank = 0;
        for (std::size_t i = 0; !stopped && i < readRanges_.size(); ++i) {
            if (!IsMissing(gaps[i])) continue;
            if (!Serves(request, gaps[i])) {
                // A request on a later block earns the rank that saves it from cancellation but
                // does not mark the range as served, since the first gap still needs a request of
                // its own.
                if (ServesAhead(request, gaps[i], readRanges_[i])) rank = std::max(rank, Rank(readRanges_[i].kind));
                continue;
            }
            served[i] = true;
            const std::int32_t kind = readRanges_[i].kind;
            rank = std::max(rank, Rank(kind));
            if (IsTracked(kind) && kindStates[kind] == KindState::kUnserved) kindStates[kind] = KindState::kServed;
        }
        if (rank == 0) {
            cancels.push_back(request.token);
        } else {
            kept.push_back(request);
            keptRanks.push_back(rank);
        }
    }

    const bool anyUnserved = std::find(kindStates.begin(), kindStates.end(), KindState::kUnserved) != kindStates.end();
    // With three requests kept, planning goes on only for a tracked kind that nobody serves, as
    // only such a range may displace a request.
    if (anyUnserved || kept.size() < static_cast<std::size_t>(kMaxRequests)) {
        struct Candidate {
            ByteRange range;
            int rank;
        };
        std::vector<Candidate> urgent;
        std::vector<ByteRange> ordinary;
        for (std::size_t i = 0; i < readRanges_.size(); ++i) {
            if (served[i] || !IsMissing(gaps[i])) continue;
            ByteRange candidate = gaps[i];
            // In block mode a range is fetched one block at a time: with a block size of 262144, a
            // gap of 1000000 bytes gives a candidate of 262144.
            if (blockSize_ > 0 && candidate.length > blockSize_) candidate.length = blockSize_;
            const std::int32_t kind = readRanges_[i].kind;
            if (IsTracked(kind) && kindStates[kind] == KindState::kUnserved) {
                urgent.push_back({candidate, Rank(kind)});
            } else {
                ordinary.push_back(candidate);
            }
        }
        const std::size_t freePlaces =
            kept.size() < static_cast<std::size_t>(kMaxRequests) ? kMaxRequests - kept.size() : 0;
        if (!urgent.empty()) {
            // An urgent range takes a free place, or the place of a request
            // that serves only less urgent ranges: never more than three run.
            std::stable_sort(urgent.begin(), urgent.end(),
                             [](const Candidate& a, const Candidate& b) { return a.rank > b.rank; });
            std::size_t places = freePlaces;
            for (const Candidate& candidate : urgent) {
                if (places == 0) {
                    // Searching from the back picks the last of the lowest-ranked requests. With
                    // ranks 4, 2, 2 and a candidate of rank 3, the request at index 2 gives way; a
                    // candidate of rank 2 would be skipped, since equals do not displace each
                    // other.
                    const auto victim = std::min_element(keptRanks.rbegin(), keptRanks.rend());
                    if (victim == keptRanks.rend() || *victim >= candidate.rank) continue;
                    const auto index = static_cast<std::size_t>(std::distance(victim, keptRanks.rend()) - 1);
                    cancels.push_back(kept[index].token);
                    // `kept` and `keptRanks` run in parallel, so both must lose the same index.
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(index));
                    keptRanks.erase(keptRanks.begin() + static_cast<std::ptrdiff_t>(index));
                    ++places;
                }
                ranges.push_back(candidate.range);
                --places;
            }
        } else {
            // Without urgent ranges the free places go to the older look-ahead ranges added last:
            // with four waiting and two places, the last two.
            const std::size_t take = std::min(freePlaces, ordinary.size());
            ranges.assign(ordinary.end() - static_cast<std::ptrdiff_t>(take), ordinary.end());
        }
    }

    // One request per start offset, none overlapping the next, none where a
    // kept request is about to arrive anyway.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> distinct;
    for (const ByteRange& range : ranges) {
        if (!distinct.empty() && distinct.back().offset == range.offset) {
            // Of ranges with the same offset, the length of the later one in the sorted order is
            // used.
            distinct.back().length = range.length;
        } else {
            distinct.push_back(range);
        }
    }
    // Cuts each range where the next begins: ranges of 262144 bytes at 0 and 100000 become 100000
    // bytes at 0 and 262144 at 100000. Offsets are distinct by now, so no length falls to zero.
    for (std::size_t i = 0; i + 1 < distinct.size(); ++i) {
        distinct[i].length = std::min(distinct[i].length, distinct[i + 1].offset - distinct[i].offset);
    }
    std::erase_if(distinct, [&](const ByteRange& range) {
        return std::any_of(kept.begin(), kept.end(), [&](const Request& request) {
            return range.offset >= request.current && range.offset < request.start + request.length &&
                   range.offset < request.current + kServeWindow;
        });
    });
    ranges = std::move(distinct);
    // Must run before `kept` is moved into `requests_` below, because it reads the kept requests.
    PlanAhead(kept, ranges);

    if (!cancels.empty()) {
        requests_ = std::move(kept);
        // A stop point may have been set by a request that is now cancelled; the survivor must run
        // on through those bytes.
        UpdateStopPoints();
    }
}

ByteRange RangeScheduler::ClipToMissing(std::int64_t offset, std::int64_t length) const {
    const std::lock_guard lock(mutex_);
    return ClipLocked(offset, length);
}

bool RangeScheduler::HasMissing() const {
    const std::lock_guard lock(mutex_);
    return std::any_of(readRanges_.begin(), readRanges_.end(),
                       [&](const ReadRange& range) { return IsMissing(ClipLocked(range.offset, range.length)); });
}

std::optional<std::int64_t> RangeScheduler::MissingBytes() const {
    const std::lock_guard lock(mutex_);
    if (fileSize_ <= 0) return std::nullopt;
    // Clamped at zero in case the present bytes add up to more than the file size.
    return std::max<std::int64_t>(fileSize_ - done_.TotalLength(), 0);
}

// Finds only the first gap. Wanting 100 bytes at 0 with 0 to 30 and 60 to 80 present gives 30
// bytes at 30. When the first covered run reaches the end of the range, the length comes out as 0
// or below, which IsMissing takes as nothing missing.
ByteRange RangeScheduler::ClipLocked(std::int64_t offset, std::int64_t length) const {
    if (length == -1) {
        if (fileSize_ <= 0) return {offset, -1};
        length = fileSize_ - offset;
    }
    std::vector<ByteRange> covered;
    if (!done_.GetCovered(offset, length, covered)) return {offset, length};
    if (covered.front().offset != offset) return {offset, covered.front().offset - offset};
    const std::int64_t start = covered.front().offset + covered.front().length;
    const std::int64_t end = covered.size() > 1 ? covered[1].offset : offset + length;
    return {start, end - start};
}

// An open range has a meaningful end only once the size is known; both callers run from Plan after
// that check.
std::int64_t RangeScheduler::EndOf(const ReadRange& range) const {
    return range.length == -1 ? fileSize_ : range.offset + range.length;
}

// Without this the blocks started by PlanAhead would rank 0 at the next plan and be cancelled.
// With blocks of 262144 and a gap at 0, requests starting at 262144 or 524288 count, while one at
// 786432 does not.
bool RangeScheduler::ServesAhead(const Request& request, const ByteRange& gap, const ReadRange& range) const {
    if (blockSize_ <= 0) return false;
    return request.start > gap.offset && request.start < EndOf(range) &&
           request.start < gap.offset + std::int64_t{kMaxRequests} * blockSize_;
}

// Take an open range in a file of 1000000 bytes, blocks of 262144, and one kept request for the
// first block that has reached 100000. The gap is at 100000 and the limit at 886432. Two places
// are left, so blocks at 262144 and 524288 are added, the first bytes neither present nor under
// way.
void RangeScheduler::PlanAhead(const std::vector<Request>& kept, std::vector<ByteRange>& ranges) const {
    if (blockSize_ <= 0 || kept.size() + ranges.size() >= static_cast<std::size_t>(kMaxRequests)) return;
    const ReadRange* urgent = nullptr;
    ByteRange gap;
    for (const ReadRange& range : readRanges_) {
        const ByteRange clipped = ClipLocked(range.offset, range.length);
        // The strict comparison keeps the first range among those of equal rank.
        if (IsMissing(clipped) && (!urgent || Rank(range.kind) > Rank(urgent->kind))) {
            urgent = &range;
            gap = clipped;
        }
    }
    if (!urgent) return;
    // Further out a block would serve nothing at the next plan.
    const std::int64_t limit = gap.offset + std::int64_t{kMaxRequests} * blockSize_;
    // What is present, or about to be, is no gap to fetch.
    RangeSet taken = done_;
    for (const Request& request : kept) taken.Add(request.current, request.start + request.length - request.current);
    for (const ByteRange& range : ranges) taken.Add(range.offset, range.length);
    const std::int64_t end = EndOf(*urgent);
    std::int64_t from = gap.offset;
    for (std::size_t places = kMaxRequests - kept.size() - ranges.size(); places > 0 && from < end; --places) {
        std::vector<ByteRange> missing;
        if (!taken.GetMissing(from, end - from, missing) || missing.front().offset >= limit) break;
        // A block also ends where bytes already taken begin, so it may be shorter than the block
        // size.
        const ByteRange block{missing.front().offset, std::min<std::int64_t>(missing.front().length, blockSize_)};
        ranges.push_back(block);
        taken.Add(block.offset, block.length);
        from = block.offset + block.length;
    }
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
}

// The gap must lie inside the request and less than the window ahead of its position. A request
// for 0 to 1000000 that has reached 100000 serves a gap at 300000 but not one at 400000, which is
// past 362144; a new request is then quicker than waiting.
bool RangeScheduler::Serves(const Request& request, const ByteRange& gap) {
    return gap.offset >= request.start && gap.offset < request.start + request.length &&
           gap.offset < request.current + kServeWindow;
}

// Starts over from the natural ends on each call, so a stop point caused by a request since
// removed disappears. With one request for 0 to 1000 at position 200 and another for 500 to 1000
// at 600, the first gets a stop at 600 and the second none.
void RangeScheduler::UpdateStopPoints() {
    // Walk the requests by position: where two stand at the same byte one is
    // redundant and ends there; otherwise a request ends where the next one
    // already is.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::size_t>> order;
    std::vector<std::int64_t> ends;
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        ends.push_back(requests_[i].start + requests_[i].length);
        order.emplace_back(requests_[i].current, ends.back(), i);
    }
    std::sort(order.begin(), order.end());
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const std::size_t a = std::get<2>(order[k]);
        const std::size_t b = std::get<2>(order[k + 1]);
        const Request& first = requests_[a];
        const Request& second = requests_[b];
        if (first.current == second.current) {
            // At the same byte the request that started further on is cut; with equal starts the
            // one that ends sooner, and in a full tie the one added first.
            std::size_t cut = a;
            if (first.start != second.start) {
                cut = first.start > second.start ? a : b;
            } else if (ends[a] != ends[b]) {
                cut = ends[a] < ends[b] ? a : b;
            }
            // A stop at the current position makes the next plan cancel the request, or OnData
            // report it as finished.
            ends[cut] = requests_[cut].current;
        } else if (ends[a] > second.current) {
            ends[a] = second.current;
        }
    }
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        Request& request = requests_[i];
        if (ends[i] == request.start + request.length) {
            request.stop.reset();
        } else {
            request.stop = ends[i];
        }
    }
}

void RangeScheduler::PlanUnknownSize(std::vector<ByteRange>& ranges) const {
    // One request is enough to learn the size, so nothing more starts while any is registered.
    if (!requests_.empty()) return;
    if (blockSize_ > 0) {
        ranges.push_back({0, 1});  // a one-byte probe that yields the size
    } else if (!readRanges_.empty()) {
        ranges.push_back({readRanges_.front().offset, readRanges_.front().length});
    }
}

}  // namespace engine
