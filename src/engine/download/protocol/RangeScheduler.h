#pragma once

#include "engine/download/stream/ByteRange.h"
#include "engine/download/stream/RangeSet.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

/// Chooses the byte ranges the HTTP protocol fetches next: from the ranges
/// somebody wants to read, the running requests with their progress and the
/// bytes already present, each plan keeps at most three requests on the
/// bytes the player needs next, cut into blocks in block mode; there the
/// places the urgent ranges leave go to the blocks that follow, so the
/// round trip between two blocks does not stall the transfer.
///
/// Thread contract: any thread; one mutex guards everything and nothing is
/// called out while it is held. Lock order: the protocol's mutex, then this.
class RangeScheduler {
public:
    static constexpr std::int32_t kMaxRequests = 3;
    static constexpr std::int32_t kBlockSize = 262144;
    /// How far ahead of its current position a request still counts as
    /// serving a range.
    static constexpr std::int64_t kServeWindow = 262144;

    /// Kinds of read ranges.
    enum Kind : std::int32_t {
        kDownloadRange = 0,  // the range set at start
        kOlderAdded = 1,
        kNewestAdded = 2,
        kMainRead = 3,  // the player's read position
    };

    /// 0: no cut; set once after construction.
    void SetBlockSize(std::int32_t blockSize);
    /// Takes the first positive size only; requests open to the end get
    /// their length from it.
    void SetFileSize(std::int64_t size);
    void SetStart(std::int64_t offset, std::int64_t length);
    void SetMainRange(std::int64_t offset, std::int64_t length);
    bool AddReadRange(std::int64_t offset, std::int64_t length);
    bool RemoveReadRange(std::int64_t offset, std::int64_t length);
    void ResetDoneRanges();
    void AddDoneRange(std::int64_t offset, std::int64_t length);
    /// Clears read ranges, requests and present bytes; settings stay.
    void Reset();

    /// `length` -1: to the end of the file.
    void AddRequest(std::int64_t token, std::int64_t start, std::int64_t length);
    void RemoveRequest(std::int64_t token);
    /// Notes received bytes; true when the request reached its stop point
    /// and should end.
    bool OnData(std::int64_t token, std::int64_t offset, std::int64_t length);
    /// The request serving the most urgent read range, or 0.
    std::int64_t FocusRequest() const;
    /// The ranges to start and the requests to cancel (already forgotten
    /// here) for this step.
    void Plan(std::vector<ByteRange>& ranges, std::vector<std::int64_t>& cancels);
    /// The first missing run of [offset, offset + length); a length of 0 or
    /// below means nothing is missing. Length -1 with an unknown size comes
    /// back unchanged.
    ByteRange ClipToMissing(std::int64_t offset, std::int64_t length) const;
    /// Whether some read range still misses bytes (an open range of a file
    /// of unknown size always does).
    bool HasMissing() const;
    /// The bytes of the file not received yet; none while its size is unknown.
    std::optional<std::int64_t> MissingBytes() const;

private:
    struct ReadRange {
        std::int64_t offset;
        std::int64_t length;  // -1: to the end
        std::int32_t kind;
    };
    struct Request {
        std::int64_t token;
        std::int64_t start;
        std::int64_t length;
        std::int64_t current;              // next byte expected
        std::optional<std::int64_t> stop;  // where the request is to end early
    };

    // All of these are called with the mutex held.
    ByteRange ClipLocked(std::int64_t offset, std::int64_t length) const;
    static bool Serves(const Request& request, const ByteRange& gap);
    /// In block mode: whether the request fetches a later block of the read
    /// range whose first gap is `gap`, within the blocks kept in flight.
    bool ServesAhead(const Request& request, const ByteRange& gap, const ReadRange& range) const;
    std::int64_t EndOf(const ReadRange& range) const;
    /// In block mode: fills the places left with the blocks that follow the
    /// most urgent range's first gap, past the kept and planned requests.
    void PlanAhead(const std::vector<Request>& kept, std::vector<ByteRange>& ranges) const;
    void UpdateStopPoints();
    void PlanUnknownSize(std::vector<ByteRange>& ranges) const;

    mutable std::mutex mutex_;
    std::int32_t blockSize_ = 0;
    std::int64_t fileSize_ = 0;
    std::vector<ReadRange> readRanges_;
    std::vector<Request> requests_;
    RangeSet done_;
};

}  // namespace engine
